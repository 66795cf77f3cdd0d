"""``python -m quorvel``: the quorvel tool's command line, over this package.

The same commands, options, messages, report and exit statuses as the
``quorvel`` tool (its manual page, quorvel(1), describes them), so that a
machine with the library and this package needs nothing else.
"""

from __future__ import annotations

import json
import os
import re
import stat
import sys
import threading
import time
import warnings
from typing import IO, Callable, Dict, List, Optional, Sequence, Tuple, Union

from . import (
    Error,
    LibraryNotFoundError,
    QuorvelWarning,
    Result,
    __version__,
    count,
    flatten,
    flatten_bytes,
    version,
)

OK, FAILED, USAGE, WARNINGS = 0, 1, 2, 3

USAGE_TEXT = (
    "usage: quorvel flatten [OPTIONS] INPUT OUTPUT\n"
    "       quorvel flatten [OPTIONS] -o DIR FILE...\n"
    "       quorvel count [--password=PW] FILE...\n"
    "       quorvel help [flatten|count] | --help | --version\n"
)
FLATTEN_USAGE = (
    "usage: quorvel flatten [OPTIONS] INPUT OUTPUT\n"
    "       quorvel flatten [OPTIONS] -o DIR FILE...\n"
    "       quorvel flatten [OPTIONS] -o DIR --files-from=LIST\n"
)
COUNT_USAGE = (
    "usage: quorvel count [--password=PW | --password-file=FILE] [-q]\n"
    "                     [--warning-exit-0] [--files-from=LIST [-0]] FILE...\n"
)
EXIT_STATUS_TEXT = (
    "Exit status: 0 done, 1 failure (in a batch: any file failed), 2 usage\n"
    "error, 3 done but with warnings (the input was damaged and repaired).\n"
)
GENERAL_HELP = (
    "\n"
    "Flatten the form fields and annotations of PDF files into their pages.\n"
    "\n"
    "Commands:\n"
    "  flatten   draw field and annotation appearances into the page content\n"
    "            and remove the interactive objects (quorvel help flatten)\n"
    "  count     print the number of form fields and annotations of files\n"
    "  help      print this text, or a command's: quorvel help flatten\n"
    "\n"
    'INPUT "-" reads standard input and OUTPUT "-" writes standard output.\n'
    "Messages, warnings and progress go to standard error. An argument @FILE\n"
    "(before any --) stands for the lines of FILE, one argument a line.\n"
    "\n"
)
FLATTEN_HELP = FLATTEN_USAGE + (
    "\n"
    "Writes OUTPUT, a PDF file in which the appearances of INPUT's form fields\n"
    "and annotations are drawn into the page content and the interactive\n"
    'objects are removed. INPUT "-" reads standard input (a pipe or device is\n'
    'read to its end too); OUTPUT "-" writes standard output. OUTPUT may be\n'
    "INPUT itself: a file is replaced only once the new one is complete.\n"
    "With -o, every FILE is flattened into DIR under its own name, several\n"
    "files at once, and a summary follows.\n"
    "\n"
    "Options:\n"
    "  --mode=all|forms|annotations\n"
    "                        what to flatten (default all)\n"
    "  --keep-links          leave link annotations interactive\n"
    "  --pages=RANGES        only these pages, e.g. 3, 1-3,7 or 5- (default all)\n"
    "  --no-generate         draw stored appearances only, never one made from\n"
    "                        a field's value\n"
    "  --compress            compress the streams written and leave out objects\n"
    "                        nothing uses any more (the default)\n"
    "  --no-compress         write the exact, uncompressed form\n"
    "  --object-streams      pack objects into object streams (PDF 1.5 output)\n"
    "  --password=PW         password of an encrypted input\n"
    "  --password-file=FILE  the password is the first line of FILE\n"
    "  --no-verify           publish OUTPUT without reading it back and checking\n"
    "                        it first (for callers that check outputs themselves)\n"
    "  --unsafe-in-place     when no temporary file can be made beside OUTPUT,\n"
    "                        rewrite OUTPUT in place (not safe: a failure or a\n"
    "                        kill can destroy it)\n"
    "  -o, --output-dir=DIR  flatten each FILE into DIR (made when missing)\n"
    "  --files-from=LIST     with -o: the files are also the lines of LIST\n"
    '                        ("-": standard input), one path a line\n'
    "  -0, --null            the paths of LIST end with a NUL byte, not a line end\n"
    '  --report=FILE         write a line of JSON per file to FILE ("-": standard\n'
    "                        output): input, output, status, message, warnings,\n"
    "                        counts, pages, bytes and seconds\n"
    "  -j, --jobs=N          files flattened at once (default: the number of\n"
    "                        processors); for a single file, the threads the\n"
    "                        run may use\n"
    "  -q, --quiet           print failures only\n"
    "  -v, --verbose         say what was flattened: fields, annotations, pages\n"
    "  --warning-exit-0      exit 0 rather than 3 when there were warnings\n"
    "  -h, --help            print this text\n"
    "\n"
    "Option values may follow as --pages=1-3 or as --pages 1-3. An argument\n"
    "@FILE stands for the lines of FILE, one argument a line.\n"
    "\n"
)
COUNT_HELP = COUNT_USAGE + (
    "\n"
    "Prints the number of terminal form fields and of annotation references\n"
    'of each FILE ("-" reads standard input): "fields: N" and\n'
    '"annotations: M" for one file, "FILE: fields: N, annotations: M" per\n'
    "file for several. --files-from=LIST adds the paths of LIST, one a line\n"
    '(with -0, each ending with a NUL byte); "-" reads it from standard input.\n'
    "\n"
)

FLATTEN_SWITCHES = (
    "--keep-links", "--no-generate", "--compress", "--no-compress", "--object-streams",
    "--no-verify", "--quiet", "--verbose", "--warning-exit-0", "--unsafe-in-place", "--help",
    "--null",
)
COUNT_SWITCHES = ("--quiet", "--warning-exit-0", "--help", "--null")


class _Stop(Exception):
    """Ends a command with an exit status (its message already printed)."""

    def __init__(self, status: int) -> None:
        super().__init__(status)
        self.status = status


def _err(text: str) -> None:
    sys.stderr.write("quorvel: %s\n" % text)


class _Command:
    usage = USAGE_TEXT
    hint = "Try 'quorvel help' for more.\n"


def _usage_error(cmd: _Command, text: Optional[str] = None) -> _Stop:
    if text is not None:
        _err(text)
    sys.stderr.write(cmd.usage + cmd.hint)
    return _Stop(USAGE)


def _plural(n: int) -> str:
    return "" if n == 1 else "s"


def _reason(e: OSError) -> str:
    return os.strerror(e.errno) if e.errno else str(e)


# --- Reading the command line -------------------------------------------


def _read_whole(path: str) -> bytes:
    if path == "-":
        return sys.stdin.buffer.read()
    with open(path, "rb") as f:
        return f.read()


def _entries(data: bytes, sep: bytes) -> Optional[List[str]]:
    """The entries of data that end with sep (a "\\r" before a line end
    dropped), empty ones left out; None when data holds NUL bytes and sep
    is not NUL."""
    if sep != b"\0" and b"\0" in data:
        return None
    out = []
    for entry in data.split(sep):
        if sep == b"\n" and entry.endswith(b"\r"):
            entry = entry[:-1]
        if entry:
            out.append(os.fsdecode(entry))
    return out


def _argument_files(argv: Sequence[str]) -> List[str]:
    out: List[str] = []
    literal = False
    for a in argv:
        if a == "--":
            literal = True
        if literal or not a.startswith("@") or len(a) == 1:
            out.append(a)
            continue
        try:
            data = _read_whole(a[1:])
        except OSError as e:
            _err("cannot read the argument file %s: %s" % (a[1:], _reason(e)))
            raise _Stop(FAILED)
        entries = _entries(data, b"\n")
        if entries is None:
            raise _usage_error(_Command(), "the argument file %s holds NUL bytes" % a[1:])
        out += entries
    return out


def _page_selection_problem(p: str) -> Optional[str]:
    i, n = 0, len(p)

    def blanks(i: int) -> int:
        while i < n and p[i] in " \t":
            i += 1
        return i

    while True:
        i = blanks(i)
        m = re.compile(r"[0-9]+").match(p, i)
        if not m:
            return "expected a page number from 1 on"
        first = int(m.group(0))
        if first < 1:
            return "pages are numbered from 1"
        i = blanks(m.end())
        if i < n and p[i] == "-":
            i = blanks(i + 1)
            m = re.compile(r"[0-9]+").match(p, i)
            if m:
                if int(m.group(0)) < first:
                    return "a range must run upwards"
                i = m.end()
        i = blanks(i)
        if i >= n:
            return None
        if p[i] != ",":
            return "expected a comma between ranges"
        i += 1


class _Settings:
    def __init__(self) -> None:
        self.password: Optional[str] = None
        self.password_file: Optional[str] = None
        self.quiet = self.verbose = self.warning_exit_0 = False
        self.jobs = 0
        self.out_dir: Optional[str] = None
        self.files_from: Optional[str] = None
        self.null_separated = False
        self.report_path: Optional[str] = None
        self.files: List[str] = []
        self.mode = "all"
        self.keep_links = False
        self.pages: Optional[str] = None
        self.generate = True
        self.compress = True
        self.object_streams = False
        self.unsafe_in_place = False
        self.verify = True


class _Args:
    """The arguments of a command, read as the tool reads them."""

    def __init__(self, cmd: _Command, argv: Sequence[str], switches: Sequence[str]) -> None:
        self.cmd, self.argv, self.switches = cmd, list(argv), switches
        self.i = 0
        self.only_files = False

    def value(self, name: str, short: Optional[str] = None) -> Optional[str]:
        """The value of option name at the current argument ("--name=V",
        "--name V", "-xV", "-x V"), or None when it is another one."""
        a = self.argv[self.i]
        if a.startswith(name + "="):
            return a[len(name) + 1 :]
        if short and a.startswith(short) and len(a) > 2:
            return a[2:]
        if a != name and a != short:
            return None
        if self.i + 1 >= len(self.argv):
            raise _usage_error(self.cmd, "%s needs a value" % a)
        self.i += 1
        return self.argv[self.i]

    def unknown(self, a: str) -> _Stop:
        name, eq, _ = a.partition("=")
        if eq and name in self.switches:
            return _usage_error(self.cmd, "%s takes no value" % name)
        return _usage_error(self.cmd, "unknown option %s" % a)


def _password_option(args: _Args, s: _Settings) -> bool:
    v = args.value("--password")
    if v is not None:
        s.password, s.password_file = v, None
        return True
    v = args.value("--password-file")
    if v is not None:
        s.password_file = v
        return True
    return False


def _stdin_clash(cmd: _Command, s: _Settings) -> None:
    users = []
    if s.password_file == "-":
        users.append("the password file")
    if s.files_from == "-":
        users.append("the list of files")
    if "-" in s.files:
        users.append("an input")
    if len(users) > 1:
        raise _usage_error(cmd, "standard input cannot be both %s and %s" % (users[0], users[1]))


def _read_named_files(cmd: _Command, s: _Settings) -> None:
    _stdin_clash(cmd, s)
    if s.files_from is not None:
        name = "on standard input" if s.files_from == "-" else s.files_from
        try:
            data = _read_whole(s.files_from)
        except OSError as e:
            _err("cannot read the list of files %s: %s" % (name, _reason(e)))
            raise _Stop(FAILED)
        entries = _entries(data, b"\0" if s.null_separated else b"\n")
        if entries is None:
            raise _usage_error(
                cmd,
                "the list of files %s holds NUL bytes: give -0 for a list of paths that end "
                "with NUL" % name,
            )
        s.files += entries
        _stdin_clash(cmd, s)
    if s.password_file is not None:
        try:
            if s.password_file == "-":
                line = sys.stdin.buffer.readline()
            else:
                with open(s.password_file, "rb") as f:
                    line = f.readline()
        except OSError as e:
            _err("cannot open password file %s: %s" % (s.password_file, _reason(e)))
            raise _Stop(FAILED)
        line = line[:-1] if line.endswith(b"\n") else line
        line = line[:-1] if line.endswith(b"\r") else line
        s.password = line.decode("utf-8", "surrogateescape")


# --- Inputs and messages --------------------------------------------------


def _message(e: Error) -> str:
    # The loader's "input is a directory: X" names the input already.
    m = e.message
    return m[7:] if m.startswith("input: input ") else m


class _Input:
    """Where a run reads from: the path, or its bytes (standard input, a
    pipe or a device, read once to its end), and its size."""

    def __init__(self, arg: str, run: bool) -> None:
        self.name = "standard input" if arg == "-" else arg
        self.source: Union[str, bytes] = arg
        self.size: Optional[int] = None
        prefix = "input: " if run else ""
        if arg == "-":
            data = sys.stdin.buffer.read()
            self.source, self.size = data, len(data)
            return
        try:
            st = os.stat(arg)
        except OSError:
            return  # the library names what is wrong with the path
        if stat.S_ISDIR(st.st_mode):
            raise _Failure("input is a directory: %s" % arg)
        if stat.S_ISREG(st.st_mode):
            self.size = st.st_size
            return
        try:
            f = open(arg, "rb")
        except OSError as e:
            raise _Failure("%scannot open %s: %s" % (prefix, arg, _reason(e)))
        with f:
            try:
                data = f.read()
            except OSError as e:
                raise _Failure("%sread error on %s: %s" % (prefix, arg, _reason(e)))
        self.source, self.size = data, len(data)


class _Failure(Exception):
    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


def _raw_warnings(result: Result, name: str) -> List[str]:
    # The package's warnings start with the input's name; the tool's lines
    # name it where it is needed.
    prefix = name + ": "
    return [w[len(prefix) :] if w.startswith(prefix) else w for w in result.warnings]


def _names_file(message: str, path: str) -> bool:
    """Whether message names path as a whole (not as the end of another
    path, as "cannot write out/a.pdf" ends with "a.pdf")."""
    if not path:
        return False
    at = message.find(path)
    while at >= 0:
        after = message[at + len(path) :]
        if (at == 0 or message[at - 1] == " ") and (after == "" or after.startswith(": ")):
            return True
        at = message.find(path, at + 1)
    return False


# --- The report -------------------------------------------------------------

_LONE_SURROGATE = re.compile("[\udc80-\udcff]")


def _json_string(s: str) -> str:
    # As the tool writes it: UTF-8 as it is, the bytes of a name that are
    # not UTF-8 (held as lone surrogates, as os.fsdecode gives them) as
    # \udcXX escapes.
    text = json.dumps(s, ensure_ascii=False)
    return _LONE_SURROGATE.sub(lambda m: "\\u%04x" % ord(m.group(0)), text)


def _json_number(v: Optional[int]) -> str:
    return "null" if v is None else "%d" % v


class _Job:
    def __init__(self, arg: str) -> None:
        self.input = arg
        self.output = ""
        self.failed = False
        self.message = ""
        self.warnings: List[str] = []
        self.verbose_line = ""
        self.result: Optional[Result] = None
        self.code: Optional[int] = None  # the library's error code of a failure
        self.bytes_in: Optional[int] = None
        self.bytes_out: Optional[int] = None
        self.seconds = 0.0


def _error_code(job: _Job) -> Optional[int]:
    # None as long as the library reports no error codes.
    return job.code


def _failure_status(code: Optional[int]) -> int:
    # The one place that maps a failure (its library error code, None as
    # long as the library reports none) to an exit status.
    return FAILED


def _report_line(job: _Job) -> str:
    r = job.result if not job.failed else None
    fields = [
        ("input", _json_string(job.input)),
        ("output", _json_string(job.output)),
        ("status", '"%s"' % ("failed" if job.failed else "warnings" if job.warnings else "ok")),
        ("error_code", _json_number(_error_code(job) if job.failed else None)),
        ("message", _json_string(job.message) if job.failed else "null"),
        ("warnings", "[%s]" % ", ".join(_json_string(w) for w in job.warnings)),
        ("fields_flattened", _json_number(r.fields_flattened if r else None)),
        ("annotations_flattened", _json_number(r.annotations_flattened if r else None)),
        ("fields_left", _json_number(r.fields_left if r else None)),
        ("annotations_left", _json_number(r.annotations_left if r else None)),
        ("pages", _json_number(r.pages if r else None)),
        ("bytes_in", _json_number(job.bytes_in)),
        ("bytes_out", _json_number(job.bytes_out if not job.failed else None)),
        ("seconds", "%.3f" % job.seconds),
    ]
    return "{%s}\n" % ", ".join('"%s": %s' % kv for kv in fields)


# --- flatten ----------------------------------------------------------------


def _write_stdout(data: bytes) -> None:
    view = memoryview(data)
    while view:
        view = view[os.write(1, view) :]


_stdout_error: List[OSError] = []


def _out(text: str) -> None:
    """Writes a line of a command's results to standard output; a failure
    is reported once the command is done, as the tool does."""
    if not _stdout_error:
        try:
            _write_stdout(text.encode("utf-8", "surrogateescape"))
        except OSError as e:
            _stdout_error.append(e)


def _verbose_line(job: _Job, s: _Settings) -> str:
    r = job.result
    assert r is not None
    out_name = "standard output" if job.output == "-" else job.output
    in_name = "standard input" if job.input == "-" else job.input
    line = "%s -> %s: " % (in_name, out_name)
    if r.fields_flattened is None or r.annotations_flattened is None:
        line += "flattened (%s not counted)" % ("output" if r.fields_left is None else "input")
    else:
        f, a = r.fields_flattened, r.annotations_flattened
        line += "%d field%s and %d annotation%s flattened" % (f, _plural(f), a, _plural(a))
        fl, al = r.fields_left or 0, r.annotations_left or 0
        if fl or al:
            line += ", %d field%s and %d annotation%s left" % (fl, _plural(fl), al, _plural(al))
    return line + (", pages %s" % s.pages if s.pages else ", all pages")


def _run_job(s: _Settings, job: _Job, threads: int) -> None:
    start = time.monotonic()
    try:
        inp = _Input(job.input, run=True)
        job.bytes_in = inp.size
        name = inp.name
        if job.output == "-":
            r = flatten_bytes(
                inp.source, s.mode, s.keep_links, s.pages, s.generate, s.compress, s.password,
                object_streams=s.object_streams, threads=threads,
                unsafe_in_place=s.unsafe_in_place, verify=s.verify, name=name,
            )
            assert r.data is not None
            try:
                _write_stdout(r.data)
            except OSError as e:
                raise _Failure("cannot write standard output: %s" % _reason(e))
            job.bytes_out = len(r.data)
        else:
            r = flatten(
                inp.source, job.output, s.mode, s.keep_links, s.pages, s.generate, s.compress,
                s.password, object_streams=s.object_streams, threads=threads,
                unsafe_in_place=s.unsafe_in_place, verify=s.verify, name=name,
            )
            try:
                st = os.stat(job.output)
                job.bytes_out = st.st_size if stat.S_ISREG(st.st_mode) else None
            except OSError:
                pass
        job.result = r
        job.warnings = _raw_warnings(r, name)
        if s.verbose:
            job.verbose_line = _verbose_line(job, s)
    except Error as e:
        job.failed, job.message, job.code = True, _message(e), e.code
    except _Failure as e:
        job.failed, job.message = True, e.message
    job.seconds = time.monotonic() - start


def _print_warnings(prefix: str, texts: Sequence[str]) -> None:
    for w in texts:
        sys.stderr.write("quorvel: warning: %s%s\n" % (prefix, w))


def _processors() -> int:
    try:
        return len(os.sched_getaffinity(0)) or 1
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _flatten_files(s: _Settings, report: Optional[IO[bytes]]) -> Tuple[int, Optional[OSError]]:
    batch = s.out_dir is not None
    workers = s.jobs or _processors()
    jobs = [_Job(f) for f in (s.files if batch else s.files[:1])]
    threads = 0
    if batch:
        assert s.out_dir is not None
        try:
            os.makedirs(s.out_dir, exist_ok=True)
            if not os.path.isdir(s.out_dir):
                raise NotADirectoryError(20, "Not a directory")
        except OSError as e:
            _err("cannot create directory %s: %s" % (s.out_dir, _reason(e)))
            return FAILED, None
        outputs: Dict[str, str] = {}
        for j in jobs:
            # DIR/<base name>, the base name found as the tool finds it.
            n = len(j.input)
            while n > 1 and j.input[n - 1] == "/":
                n -= 1
            base = j.input[j.input.rfind("/", 0, n) + 1 :]
            sep = "/" if s.out_dir and not s.out_dir.endswith("/") else ""
            j.output = s.out_dir + sep + base
            if j.output in outputs:
                j.failed = True
                j.message = "%s is already the output of %s" % (j.output, outputs[j.output])
            else:
                outputs[j.output] = j.input
        if workers > 1 and len(jobs) > 1:
            threads = 1  # the files run side by side: each run keeps to one thread
    else:
        jobs[0].output = s.files[1]
        threads = s.jobs

    def size(j: _Job) -> int:
        try:
            st = os.stat(j.input)
            return st.st_size if stat.S_ISREG(st.st_mode) else 0
        except OSError:
            return 0

    # The largest inputs first, so that a long run that starts last does
    # not keep the others waiting at the end.
    order = sorted(range(len(jobs)), key=lambda k: (-size(jobs[k]), k))
    lock = threading.Lock()
    progress = batch and not s.quiet and sys.stderr.isatty()
    state = {"next": 0, "done": 0, "failed": 0}
    report_error: List[OSError] = []

    def work() -> None:
        while True:
            with lock:
                if state["next"] >= len(order):
                    return
                j = jobs[order[state["next"]]]
                state["next"] += 1
            if not j.failed:
                _run_job(s, j, threads)
            with lock:
                state["done"] += 1
                state["failed"] += j.failed
                if report is not None and not report_error:
                    try:
                        report.write(_report_line(j).encode("utf-8"))
                        report.flush()
                    except OSError as e:
                        report_error.append(e)
                if progress:
                    sys.stderr.write("\rquorvel: %d of %d file%s, %d failed\033[K" % (
                        state["done"], len(jobs), _plural(len(jobs)), state["failed"]))
                    sys.stderr.flush()

    pool = [threading.Thread(target=work) for _ in range(min(workers if batch else 1,
                                                              len(jobs)) - 1)]
    for t in pool:
        t.start()
    work()
    for t in pool:
        t.join()
    if progress:
        sys.stderr.write("\r\033[K")
    return _summary(s, jobs, batch), report_error[0] if report_error else None


def _summary(s: _Settings, jobs: List[_Job], batch: bool) -> int:
    failed = warned = 0
    status = OK
    for j in jobs:
        if j.warnings:
            warned = 1
        if not s.quiet:
            _print_warnings(j.input + ": " if batch else "", j.warnings)
        if j.verbose_line and not s.quiet:
            _err(j.verbose_line)
        if j.failed:
            failed += 1
            if status == OK:
                status = _failure_status(j.code)
            if not batch:
                _err(j.message)
    if batch:
        if not s.quiet:
            n = len(jobs)
            _err("%d file%s: %d flattened into %s, %d failed" % (
                n, _plural(n), n - failed, s.out_dir, failed))
        for j in jobs:
            if j.failed:
                if _names_file(j.message, j.input):
                    _err("failed: %s" % j.message)
                else:
                    _err("failed: %s: %s" % (j.input, j.message))
    if failed:
        return status
    return WARNINGS if warned and not s.warning_exit_0 else OK


def _cmd_flatten(argv: Sequence[str]) -> int:
    cmd = _Command()
    cmd.usage, cmd.hint = FLATTEN_USAGE, "Try 'quorvel help flatten' for more.\n"
    s = _Settings()
    args = _Args(cmd, argv, FLATTEN_SWITCHES)
    compress, object_streams = True, False
    while args.i < len(args.argv):
        a = args.argv[args.i]
        if args.only_files or not a.startswith("-") or a == "-":
            s.files.append(a)
        elif a == "--":
            args.only_files = True
        elif a in ("-h", "--help"):
            _out(FLATTEN_HELP + EXIT_STATUS_TEXT)
            return OK
        elif a == "--keep-links":
            s.keep_links = True
        elif a == "--no-generate":
            s.generate = False
        elif a == "--compress":
            compress = True
        elif a == "--no-compress":
            compress = False
        elif a == "--object-streams":
            object_streams = True
        elif a == "--unsafe-in-place":
            s.unsafe_in_place = True
        elif a == "--no-verify":
            s.verify = False
        elif a in ("-q", "--quiet"):
            s.quiet = True
        elif a in ("-v", "--verbose"):
            s.verbose = True
        elif a == "--warning-exit-0":
            s.warning_exit_0 = True
        elif a in ("-0", "--null"):
            s.null_separated = True
        elif _password_option(args, s):
            pass
        else:
            v = args.value("--files-from")
            if v is not None:
                s.files_from = v
            elif (v := args.value("--report")) is not None:
                s.report_path = v
            elif (v := args.value("--mode")) is not None:
                s.mode = v
            elif (v := args.value("--pages")) is not None:
                why = _page_selection_problem(v)
                if why:
                    raise _usage_error(cmd, "--pages %s: %s" % (v, why))
                s.pages = v
            elif (v := args.value("--output-dir", "-o")) is not None:
                s.out_dir = v
            elif (v := args.value("--jobs", "-j")) is not None:
                m = re.fullmatch(r"[ \t\n\v\f\r]*([+-]?[0-9]+)", v)  # as strtol() reads it
                jobs = int(m.group(1)) if m else 0
                if not 1 <= jobs <= 4096:
                    raise _usage_error(cmd, "-j %s: give a number of jobs from 1 to 4096" % v)
                s.jobs = jobs
            else:
                raise args.unknown(a)
        args.i += 1
    if s.mode not in ("all", "forms", "annotations"):
        raise _usage_error(cmd, "unknown mode %s (all, forms or annotations)" % s.mode)
    if object_streams and not compress:
        raise _usage_error(cmd, "--object-streams needs compression (leave out --no-compress)")
    s.compress, s.object_streams = compress, object_streams
    if s.files_from is not None and s.out_dir is None:
        raise _usage_error(cmd, "--files-from needs -o DIR")
    if s.null_separated and s.files_from is None:
        raise _usage_error(cmd, "-0 goes with --files-from")
    if s.out_dir is not None:
        if not s.files and s.files_from is None:
            raise _usage_error(cmd, "flatten -o DIR needs the files to flatten")
    elif len(s.files) != 2:
        raise _usage_error(cmd, "flatten needs INPUT and OUTPUT (or -o DIR FILE...)"
                           if len(s.files) < 2 else "too many files; for many files use -o DIR")
    elif s.report_path == "-" and s.files[1] == "-":
        raise _usage_error(cmd, "the report and OUTPUT cannot both be standard output")
    _read_named_files(cmd, s)
    if s.out_dir is not None and "-" in s.files:
        raise _usage_error(cmd, "standard input cannot go into a directory: give INPUT OUTPUT")
    report: Optional[IO[bytes]] = None
    if s.report_path is not None:
        try:
            if s.report_path == "-":
                report = open(1, "wb", closefd=False)
            else:
                report = open(s.report_path, "wb")
        except OSError as e:
            _err("cannot write the report %s: %s" % (
                "standard output" if s.report_path == "-" else s.report_path, _reason(e)))
            return FAILED
    status, report_error = _flatten_files(s, report)
    if report is not None:
        # A report that could not be written whole is a failure of the run.
        try:
            report.close()
        except OSError as e:
            report_error = report_error or e
        if report_error is not None:
            name = "standard output" if s.report_path == "-" else s.report_path
            _err("cannot write the report %s: %s" % (name, _reason(report_error)))
            status = FAILED
    return status


# --- count ------------------------------------------------------------------


def _cmd_count(argv: Sequence[str]) -> int:
    cmd = _Command()
    cmd.usage, cmd.hint = COUNT_USAGE, "Try 'quorvel help count' for more.\n"
    s = _Settings()
    args = _Args(cmd, argv, COUNT_SWITCHES)
    while args.i < len(args.argv):
        a = args.argv[args.i]
        if args.only_files or not a.startswith("-") or a == "-":
            s.files.append(a)
        elif a == "--":
            args.only_files = True
        elif a in ("-h", "--help"):
            _out(COUNT_HELP + EXIT_STATUS_TEXT)
            return OK
        elif a in ("-q", "--quiet"):
            s.quiet = True
        elif a == "--warning-exit-0":
            s.warning_exit_0 = True
        elif a in ("-0", "--null"):
            s.null_separated = True
        elif _password_option(args, s):
            pass
        else:
            v = args.value("--files-from")
            if v is None:
                raise args.unknown(a)
            s.files_from = v
        args.i += 1
    if not s.files and s.files_from is None:
        raise _usage_error(cmd, "count needs a FILE")
    if s.null_separated and s.files_from is None:
        raise _usage_error(cmd, "-0 goes with --files-from")
    _read_named_files(cmd, s)
    # One file on the command line prints its counts alone; several, or a
    # list, name each file.
    named = len(s.files) > 1 or s.files_from is not None
    failed, warned = OK, False
    for f in s.files:
        try:
            inp = _Input(f, run=False)
            with warnings.catch_warnings(record=True) as record:
                warnings.simplefilter("always", QuorvelWarning)
                fields, annotations = count(inp.source, password=s.password, name=inp.name)
        except Error as e:
            _err(_message(e))
            failed = failed or _failure_status(e.code)
            continue
        except _Failure as e:
            _err(e.message)
            failed = failed or _failure_status(None)
            continue
        texts = [str(w.message)[len(inp.name) + 2 :] for w in record
                 if issubclass(w.category, QuorvelWarning)]
        warned = warned or bool(texts)
        if not s.quiet:
            _print_warnings(inp.name + ": " if named else "", texts)
        if named:
            _out("%s: fields: %d, annotations: %d\n" % (inp.name, fields, annotations))
        else:
            _out("fields: %d\nannotations: %d\n" % (fields, annotations))
    if failed:
        return failed
    return WARNINGS if warned and not s.warning_exit_0 else OK


# --- The commands -----------------------------------------------------------


def _cmd_help(argv: Sequence[str]) -> int:
    if not argv:
        _out(USAGE_TEXT + GENERAL_HELP + EXIT_STATUS_TEXT)
        return OK
    if list(argv) == ["flatten"]:
        _out(FLATTEN_HELP + EXIT_STATUS_TEXT)
        return OK
    if list(argv) == ["count"]:
        _out(COUNT_HELP + EXIT_STATUS_TEXT)
        return OK
    raise _usage_error(
        _Command(),
        "no help for %s: the commands are flatten and count" % argv[0]
        if len(argv) == 1 else "help takes one command",
    )


def _run(argv: Sequence[str]) -> int:
    if not argv:
        raise _usage_error(_Command())
    first, rest = argv[0], argv[1:]
    if first in ("--help", "-h"):
        return _cmd_help([])
    if first == "--version":
        _out("quorvel %s (libquorvel %s)\n" % (__version__, version()))
        return OK
    if first == "help":
        return _cmd_help(rest)
    commands: Dict[str, Callable[[Sequence[str]], int]] = {
        "flatten": _cmd_flatten, "count": _cmd_count}
    if first not in commands:
        raise _usage_error(_Command(), "unknown command %s" % first)
    _stdout_error[:] = []
    status = commands[first](rest)
    if _stdout_error:
        _err("cannot write standard output: %s" % _reason(_stdout_error[0]))
        return FAILED
    return status


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the command line argv (default: ``sys.argv[1:]``); returns the
    exit status."""
    if argv is None:
        argv = sys.argv[1:]
    with warnings.catch_warnings():
        # The command prints the library's warnings itself, as the tool does.
        warnings.simplefilter("ignore", QuorvelWarning)
        try:
            return _run(_argument_files(argv))
        except _Stop as stop:
            return stop.status
        except LibraryNotFoundError as e:
            _err(str(e))
            return FAILED
