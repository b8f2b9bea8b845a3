#!/usr/bin/env zsh
# zsh completion as a user gets it: an interactive zsh on a pseudo-terminal with the installed
# _addon-host on its fpath completes each line given; prints each completed line.
#   zsh-completion.zsh COMPLETION_FOLDER PROGRAM_FOLDER LINE...
# Each line is followed by TAB, then by a command whose output marks its end (the shell takes
# its input in order, so no waiting is needed).
zmodload zsh/zpty || exit 1
completion=$1 programs=$2
shift 2
zpty shell 'zsh -f -i'
zpty -w shell "PS1='> '; fpath=(${(q)completion} \$fpath); autoload -Uz compinit; compinit -u -D; path=(${(q)programs} \$path); unsetopt beep"
integer number=0
for typed in "$@"; do
  (( number++ ))
  # The line as completed, echoed back with quotes so that the end is plain to see.
  zpty -w -n shell "$typed"$'\t'$'\C-a'"print -r -- '<'"$'\C-e'"'>' \$(( $number * 1000 + 7 ))"$'\n'
  zpty -r shell output "*>[[:space:]]$(( number * 1000 + 7 ))*" || exit 1
  line=${output//$'\r'/}
  line=${line%>*}
  line=${line##*<}
  print -r -- "${line% }"
done
zpty -d shell
