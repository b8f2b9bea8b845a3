#!/usr/bin/python3
"""bash completion as a user gets it: an interactive bash on a pseudo-terminal, with the
installed completion script sourced, completes each line given (TAB once) and this prints each
line as completed. The shell takes its input in order, so each line's end is found by the
output of a command typed after it, with no waiting.

    bash-completion.py COMPLETION_SCRIPT PROGRAM_FOLDER LINE..."""
import os
import pty
import re
import select
import sys

script, programs, lines = sys.argv[1], sys.argv[2], sys.argv[3:]
pid, terminal = pty.fork()
if pid == 0:
    os.environ["PATH"] = programs + ":" + os.environ["PATH"]
    os.execvp("bash", ["bash", "--norc", "--noprofile", "-i"])

received = b""


def read_until(marker, seconds=60):
    global received
    while marker not in received:
        ready, _, _ = select.select([terminal], [], [], seconds)
        if not ready:
            sys.exit(f"no answer from bash; it printed: {received[-400:]!r}")
        received += os.read(terminal, 65536)


os.write(terminal, b"PS1='$ '; bind 'set bell-style none'; source '%s'\n" % script.encode())
for number, line in enumerate(lines, 1):
    mark = number * 1000 + 7
    # Ctrl-A, the start of the echo, Ctrl-E: the completed line is echoed between < and >.
    os.write(terminal, line.encode() + b"\t\x01echo '<'\x05'>' $((%d))X\n" % mark)
    read_until(b"> %dX" % mark)
    text = received.decode(errors="replace").replace("\r", "")
    print(re.findall(r"<([^\n]*)> %dX" % mark, text)[-1].rstrip())
os.write(terminal, b"exit\n")
os.waitpid(pid, 0)
