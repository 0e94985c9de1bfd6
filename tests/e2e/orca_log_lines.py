"""Installed as usercustomize for Orca's process: Orca writes its debug log
through a buffered file, and a block still in the buffer is lost when Orca
is stopped hard (its own hang guard ends it with SIGKILL on a busy machine).
Opened line by line, the log keeps everything Orca said."""

import builtins
import os

_open = builtins.open
_log = os.environ.get("KESTRUNE_ORCA_LOG")


def _line_buffered_log(file, mode="r", buffering=-1, *args, **kwargs):
    if _log and file == _log and "w" in mode and "b" not in mode:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


builtins.open = _line_buffered_log
