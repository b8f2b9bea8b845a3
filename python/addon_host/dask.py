"""Many image files on a Dask cluster: one task a file, each reading, running and safely
writing its file as `addon-host run` does, retried where its worker died.

    import glob

    from distributed import Client, LocalCluster

    import addon_host.dask

    # Worker processes start by importing this script afresh: the guard keeps them from
    # starting a cluster of their own.
    if __name__ == "__main__":
        paths = sorted(glob.glob("photos/*.jpg"))
        with LocalCluster(n_workers=4, threads_per_worker=1) as cluster, Client(cluster) as client:
            records = addon_host.dask.run_files(client, "reducer", paths, "out",
                                                settings={"Palette Size": 16})
        failed = [r for r in records if r.status != 0]
        print(f"{len(records) - len(failed)} of {len(records)} written")

Each record carries the exit status the command line would give that file: 0 done, 1 the
add-on gave no result (or every worker that ran it died), 2 a setting or option it does not
take, 3 an add-on that cannot be found or loaded, 4 an image that cannot be read or written.
The workers need the input files, the output folder and addon_host at the same paths.
"""

import dataclasses
import os
import time
import uuid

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
    # What the command line would print about the file: damage its decoder read past ("the
    # file is truncated"), what the writer changed; each line led by the file's name.
    warnings: list = dataclasses.field(default_factory=list)
    skipped: bool = False  # its result existed and was kept (skip_existing=True)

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


def _may_replace(client, token, index, target, overwrite):
    """Whether the task may replace `target`: overwriting is allowed, or an earlier attempt of
    this same task made it (its record was then lost with its worker, and the task runs
    again). Raises FileExistsError for a target that is there already otherwise."""
    key = [token, "claimed", str(index)]
    earlier = client.get_metadata(key, False)
    if not overwrite and not earlier and os.path.lexists(target):
        raise FileExistsError(
            f"{target} exists; overwrite=True replaces it, skip_existing=True keeps it")
    client.set_metadata(key, True)
    return overwrite or earlier


def _run_file(addon, source, target, options, token, index):
    """One file's task, on a worker: read, run, write safely, and leave the file's record in
    the scheduler. Never raises for the file's own faults: they become the record's status and
    message."""
    start = time.monotonic()
    client = distributed.get_client()
    record = FileRecord(source, target, SUCCESS, attempts=_started(client, token, index))
    try:
        replace = _may_replace(client, token, index, target, options["overwrite"])
        # A file that appears meanwhile is kept all the same: the write never replaces it.
        record.warnings = addon_host._addon_host._run_file(
            addon, source, target, options["settings"], options["clicks"],
            options["selection"], options["preview"], options["rough"], options["quality"],
            options["addons_folder"] or "", options["strict"], replace)
    except MemoryError:
        record.status, record.message = NO_RESULT, _message(source, "out of memory")
    except Exception as error:  # every fault of the file is its record's
        record.status, record.message = _status_of(error), _message(source, str(error))
    record.seconds = time.monotonic() - start
    # The record goes to the scheduler, not into the task's result: a result lives on its
    # worker until fetched, and would be lost, and the task run again, if the worker died.
    client.set_metadata([token, "records", str(index)], dataclasses.asdict(record))


def _make_folder(folder):
    """Makes `folder` and the folders above it, as --output-dir does."""
    try:
        os.makedirs(folder, exist_ok=True)
    except FileExistsError:
        raise NotADirectoryError(f"cannot write into {folder}: not a folder") from None


def run_files(client, addon, paths, output_dir, *, settings=None, clicks=(), selection=None,
              preview=False, rough=False, quality=None, suffix="", format=None,
              overwrite=False, skip_existing=False, strict=False, addons_folder=None,
              retries=2, progress=None):
    """Runs `addon` on each of `paths` on the cluster of `client`, one task a file, and writes
    each result into `output_dir` (made when missing) under its input's name, as `addon-host
    run ADDON INPUT... --output-dir DIR` does: with `suffix` before the extension, in `format`
    ("png", "jpg", "webp" or "tif"; else the input's own), with the input's colour profile and
    metadata. A result that exists, or appears while the file is worked on, is kept and the
    file's status is 4, unless `overwrite`; with `skip_existing` an input whose result exists
    is left and counted as done, so the same call again finishes a stopped run. `strict`
    fails an input its decoder reads past damage in (status 4), as --fail-on-warning does;
    without it the damage is a line of the record's `warnings`. `settings`, `clicks`,
    `selection` (a mask file's path), `preview`, `rough`, `quality` and `addons_folder` are
    those of addon_host.run and write.

    A task whose worker dies is run again by the scheduler (up to its allowed failures), and
    then up to `retries` times more. A result appears complete or not at all, whatever
    happens to its worker. `progress`, when given, is called with each FileRecord as its file
    ends. Returns one FileRecord a file, in the order of `paths`."""
    if overwrite and skip_existing:
        raise ValueError("overwrite and skip_existing exclude each other; give one")
    paths = [os.fsdecode(os.fspath(path)) for path in paths]
    output_dir = os.fsdecode(os.fspath(output_dir))
    if selection is not None:
        selection = os.fsdecode(os.fspath(selection))
    if addons_folder is not None:
        addons_folder = os.fsdecode(os.fspath(addons_folder))
    outputs = addon_host._addon_host._batch_outputs(paths, output_dir, suffix, format or "")
    _make_folder(output_dir)
    options = {"settings": dict(settings) if settings is not None else None,
               "clicks": tuple(clicks), "selection": selection, "preview": preview,
               "rough": rough, "quality": quality, "overwrite": overwrite,
               "strict": strict, "addons_folder": addons_folder}
    token = f"addon-host-{uuid.uuid4().hex}"
    records = [None] * len(paths)
    taken = set()

    def submit(index, attempt):
        return client.submit(_run_file, addon, paths[index], outputs[index], options, token,
                             index, key=f"{token}-{index}-{attempt}", pure=False)

    futures = {}
    for index, target in enumerate(outputs):
        if skip_existing and target not in taken and os.path.lexists(target):
            # Results are written whole or not at all, so one that exists is finished.
            taken.add(target)
            records[index] = FileRecord(paths[index], target, SUCCESS, attempts=0,
                                        skipped=True)
            if progress is not None:
                progress(records[index])
            continue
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
            if kept is not None:
                kept["warnings"] = list(kept["warnings"])  # a tuple after its trip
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
