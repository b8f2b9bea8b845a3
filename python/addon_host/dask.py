"""Many image files on a Dask cluster: one task a file, each reading, running and safely
writing its file through addon_host, retried where its worker died.

    from distributed import Client, LocalCluster
    import addon_host.dask

    with LocalCluster(n_workers=4, threads_per_worker=1) as cluster, Client(cluster) as client:
        records = addon_host.dask.run_files(client, "reducer", paths, "out",
                                            settings={"Palette Size": 16})
    failed = [r for r in records if r.status != 0]

Each record carries the exit status the command line would give that file: 0 done, 1 the
add-on gave no result (or every worker that ran it died), 2 a setting or option it does not
take, 3 an add-on that cannot be found or loaded, 4 an image that cannot be read or written.
The workers need the input files, the output folder and addon_host at the same paths.
"""

import dataclasses
import os
import time
import uuid
import warnings

import distributed

import addon_host

SUCCESS = 0
NO_RESULT = 1
USAGE = 2
ADD_ON = 3
IMAGE = 4


@dataclasses.dataclass
class FileRecord:
    """What became of one file."""

    input: str
    output: str
    status: int  # the command line's exit status for this file
    message: str = ""  # the error line, led by the input's name; empty on success
    seconds: float = 0.0  # the time of the attempt that ended
    attempts: int = 1  # runs started: more than one when a worker died under it
    warnings: list = dataclasses.field(default_factory=list)

    @property
    def retried(self):
        return self.attempts > 1


def exit_status(records):
    """The status the command line gives a batch of these files: the highest of theirs."""
    return max((record.status for record in records), default=SUCCESS)


def _message(source, message):
    # As a batch reports a file: led by the input's name unless the message names it.
    return message if source in message else f"{source}: {message}"


def _status_of(error):
    if isinstance(error, addon_host.LoadError):
        return ADD_ON
    if isinstance(error, ValueError):
        return USAGE
    if isinstance(error, OSError):
        return IMAGE
    return NO_RESULT


def _started(client, token, index):
    """Counts this start of the file's task in the scheduler; returns the count so far."""
    key = [token, "starts", str(index)]
    count = client.get_metadata(key, 0) + 1
    client.set_metadata(key, count)
    return count


def _claim(client, token, index, target, overwrite):
    """True when the task may write `target`: overwriting is allowed, the file is not there,
    or an earlier attempt of this same task made it (its result was then lost with its
    worker, and the task runs again)."""
    key = [token, "claimed", str(index)]
    if not overwrite and os.path.lexists(target) and not client.get_metadata(key, False):
        return False
    client.set_metadata(key, True)
    return True


def _run_file(addon, source, target, options, token, index):
    """One file's task, on a worker: read, run, write safely, and leave the file's record in
    the scheduler. Never raises for the file's own faults: they become the record's status and
    message."""
    start = time.monotonic()
    client = distributed.get_client()
    record = FileRecord(source, target, SUCCESS, attempts=_started(client, token, index))
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            if not _claim(client, token, index, target, options["overwrite"]):
                raise FileExistsError(f"{target} exists; overwrite=True replaces it")
            image, info = addon_host.read(source)
            result = addon_host.run(addon, image, options["settings"], options["clicks"],
                                    selection=options["selection"],
                                    preview=options["preview"], rough=options["rough"],
                                    addons_folder=options["addons_folder"])
            addon_host.write(target, result, info, options["quality"])
        record.warnings = [_message(source, str(w.message)) for w in caught]
    except MemoryError:
        record.status, record.message = NO_RESULT, _message(source, "out of memory")
    except Exception as error:  # every fault of the file is its record's
        record.status, record.message = _status_of(error), _message(source, str(error))
    record.seconds = time.monotonic() - start
    # The record goes to the scheduler, not into the task's result: a result lives on its
    # worker until fetched, and would be lost, and the task run again, if the worker died.
    client.set_metadata([token, "records", str(index)], dataclasses.asdict(record))


def run_files(client, addon, paths, output_dir, *, settings=None, clicks=(), selection=None,
              preview=False, rough=False, quality=None, suffix="", format=None,
              overwrite=False, addons_folder=None, retries=2, progress=None):
    """Runs `addon` on each of `paths` on the cluster of `client`, one task a file, and writes
    each result into `output_dir` under its input's name, as `addon-host run ADDON INPUT...
    --output-dir DIR` does: with `suffix` before the extension, in `format` ("png", "jpg",
    "webp" or "tif"; else the input's own), an existing file kept unless `overwrite`.
    `settings`, `clicks`, `selection` (a mask file's path), `preview`, `rough`, `quality` and
    `addons_folder` are those of addon_host.run and write.

    A task whose worker dies is run again by the scheduler (up to its allowed failures), and
    then up to `retries` times more. A result appears complete or not at all, whatever
    happens to its worker. `progress`, when given, is called with each FileRecord as its file
    ends. Returns one FileRecord a file, in the order of `paths`."""
    paths = [os.fsdecode(os.fspath(path)) for path in paths]
    output_dir = os.fsdecode(os.fspath(output_dir))
    if selection is not None:
        selection = os.fsdecode(os.fspath(selection))
    outputs = addon_host._addon_host._batch_outputs(paths, output_dir, suffix, format or "")
    options = {"settings": dict(settings) if settings is not None else None,
               "clicks": tuple(clicks), "selection": selection, "preview": preview,
               "rough": rough, "quality": quality, "overwrite": overwrite,
               "addons_folder": addons_folder}
    token = f"addon-host-{uuid.uuid4().hex}"
    records = [None] * len(paths)
    taken = set()

    def submit(index, attempt):
        return client.submit(_run_file, addon, paths[index], outputs[index], options, token,
                             index, key=f"{token}-{index}-{attempt}", pure=False)

    futures = {}
    for index, target in enumerate(outputs):
        if target in taken:
            records[index] = FileRecord(paths[index], target, IMAGE, _message(
                paths[index], f"another input's result is also {target}; "
                "give each input a name of its own"), attempts=0)
            continue
        taken.add(target)
        futures[submit(index, 0)] = (index, 0)

    # Futures are watched, never gathered: a finished task's record is read from the scheduler.
    pending = distributed.as_completed(list(futures))
    for future in pending:
        index, attempt = futures.pop(future)
        error = future.exception() if future.status == "error" else None
        if error is None:
            kept = client.get_metadata([token, "records", str(index)], None)
            records[index] = FileRecord(**kept) if kept is not None else FileRecord(
                paths[index], outputs[index], NO_RESULT,
                _message(paths[index], "the task ended without a record"))
        elif isinstance(error, distributed.KilledWorker) and attempt < retries:
            again = submit(index, attempt + 1)
            futures[again] = (index, attempt + 1)
            pending.add(again)
        else:
            what = "every worker that ran it died" if isinstance(
                error, distributed.KilledWorker) else "its task failed"
            records[index] = FileRecord(
                paths[index], outputs[index], NO_RESULT,
                _message(paths[index], f"{what}: {error}"),
                attempts=client.get_metadata([token, "starts", str(index)], 0))
        # Let the scheduler forget the task, so that no later death of a worker runs it again.
        future.release()
        if progress is not None and records[index] is not None:
            progress(records[index])
    client.set_metadata([token], {})
    return records
