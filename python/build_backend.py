"""A build backend for the quorvel package that needs only the standard library.

pip builds a project in an isolated environment into which it installs the
backend named by pyproject.toml; with this in-tree backend there is nothing
to install, so the package builds and installs with no network at all
(``pip install ./python``). It implements the hooks of PEP 517 and PEP 660:
wheels, editable wheels and source archives.

The metadata comes from the [project] table of pyproject.toml, read with a
few patterns (it is this project's own file, written in plain key = value
form). A copy of libquorvel.so placed in quorvel/ before building is bundled
into the wheel, which is then tagged for this platform.
"""

import base64
import hashlib
import io
import os
import re
import sysconfig
import tarfile
import zipfile

_HERE = os.path.dirname(os.path.abspath(__file__))
_PACKAGE = "quorvel"
_SDIST_FILES = ["pyproject.toml", "build_backend.py", "README.md"]


def _project():
    with open(os.path.join(_HERE, "pyproject.toml"), encoding="utf-8") as f:
        text = f.read()
    table = re.search(r"^\[project\]\n(.*?)(?=^\[|\Z)", text, re.M | re.S).group(1)

    def string(key):
        m = re.search(r'^%s\s*=\s*"([^"]*)"' % re.escape(key), table, re.M)
        return m.group(1) if m else None

    license_text = re.search(r'^license\s*=\s*\{\s*text\s*=\s*"([^"]*)"', table, re.M)
    classifiers = re.search(r"^classifiers\s*=\s*\[(.*?)\]", table, re.M | re.S)
    authors = re.findall(r'name\s*=\s*"([^"]*)"', _array_block(table, "authors"))
    return {
        "name": string("name"),
        "version": string("version"),
        "description": string("description"),
        "readme": string("readme"),
        "requires-python": string("requires-python"),
        "license": license_text.group(1) if license_text else None,
        "classifiers": re.findall(r'"([^"]*)"', classifiers.group(1)) if classifiers else [],
        "authors": authors,
    }


def _array_block(table, key):
    m = re.search(r"^%s\s*=\s*\[(.*?)\]\s*$" % re.escape(key), table, re.M | re.S)
    return m.group(1) if m else ""


def _metadata(p):
    lines = [
        "Metadata-Version: 2.1",
        "Name: " + p["name"],
        "Version: " + p["version"],
        "Summary: " + p["description"],
    ]
    if p["authors"]:
        lines.append("Author: " + ", ".join(p["authors"]))
    if p["license"]:
        lines.append("License: " + p["license"])
    if p["requires-python"]:
        lines.append("Requires-Python: " + p["requires-python"])
    lines += ["Classifier: " + c for c in p["classifiers"]]
    body = ""
    if p["readme"]:
        lines.append("Description-Content-Type: text/markdown")
        with open(os.path.join(_HERE, p["readme"]), encoding="utf-8") as f:
            body = f.read()
    return "\n".join(lines) + "\n\n" + body


def _package_files():
    """The package's files as (path in the wheel, path on disk)."""
    root = os.path.join(_HERE, _PACKAGE)
    files = []
    for name in sorted(os.listdir(root)):
        disk = os.path.join(root, name)
        if not os.path.isfile(disk):
            continue
        if name.endswith((".py", ".typed")) or name.startswith("libquorvel.so"):
            files.append((_PACKAGE + "/" + name, disk))
    return files


def _license_file():
    """The license: beside this file in a source archive, one up in the tree."""
    for path in (os.path.join(_HERE, "LICENSE"), os.path.join(os.path.dirname(_HERE), "LICENSE")):
        if os.path.isfile(path):
            return path
    return None


class _Wheel:
    def __init__(self, directory, p, tag):
        self.dist_info = "%s-%s.dist-info" % (p["name"], p["version"])
        self.filename = "%s-%s-%s.whl" % (p["name"], p["version"], tag)
        path = os.path.join(directory, self.filename)
        self.zip = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
        self.records = []

    def add(self, arcname, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        info = zipfile.ZipInfo(arcname, date_time=(2026, 1, 1, 0, 0, 0))
        info.external_attr = 0o644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        self.zip.writestr(info, data)
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        self.records.append("%s,sha256=%s,%d" % (arcname, digest, len(data)))

    def finish(self, p, pure, tag):
        self.add(self.dist_info + "/METADATA", _metadata(p))
        self.add(
            self.dist_info + "/WHEEL",
            "Wheel-Version: 1.0\nGenerator: quorvel build_backend\n"
            "Root-Is-Purelib: %s\nTag: %s\n" % ("true" if pure else "false", tag),
        )
        lic = _license_file()
        if lic:
            with open(lic, "rb") as f:
                self.add(self.dist_info + "/LICENSE", f.read())
        record = self.dist_info + "/RECORD"
        self.zip.writestr(record, "\n".join(self.records + [record + ",,"]) + "\n")
        self.zip.close()
        return self.filename


def _tag(bundled):
    if not bundled:
        return "py3-none-any"
    return "py3-none-" + re.sub(r"[-.]", "_", sysconfig.get_platform())


def _build(directory, editable):
    p = _project()
    files = _package_files()
    bundled = any(arc.split("/")[-1].startswith("libquorvel.so") for arc, _ in files)
    tag = _tag(bundled and not editable)
    wheel = _Wheel(directory, p, tag)
    if editable:
        wheel.add("_%s_editable.pth" % _PACKAGE, _HERE + "\n")
    else:
        for arc, disk in files:
            with open(disk, "rb") as f:
                wheel.add(arc, f.read())
    return wheel.finish(p, not bundled or editable, tag)


# --- PEP 517 / PEP 660 hooks ------------------------------------------------


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _build(wheel_directory, editable=False)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    return _build(wheel_directory, editable=True)


def build_sdist(sdist_directory, config_settings=None):
    p = _project()
    base = "%s-%s" % (p["name"], p["version"])
    filename = base + ".tar.gz"
    members = [(name, os.path.join(_HERE, name)) for name in _SDIST_FILES]
    members += [
        (arc, disk)
        for arc, disk in _package_files()
        if not arc.split("/")[-1].startswith("libquorvel.so")
    ]
    tests = os.path.join(_HERE, "tests")
    if os.path.isdir(tests):
        for n in sorted(os.listdir(tests)):
            if n.endswith(".py"):
                members.append(("tests/" + n, os.path.join(tests, n)))
    lic = _license_file()
    if lic:
        members.append(("LICENSE", lic))
    path = os.path.join(sdist_directory, filename)
    with tarfile.open(path, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for arc, disk in members:
            with open(disk, "rb") as f:
                data = f.read()
            info = tarfile.TarInfo(base + "/" + arc)
            info.size = len(data)
            info.mode = 0o644
            info.mtime = 1767225600
            tar.addfile(info, io.BytesIO(data))
        pkg_info = tarfile.TarInfo(base + "/PKG-INFO")
        meta = _metadata(p).encode("utf-8")
        pkg_info.size = len(meta)
        pkg_info.mode = 0o644
        pkg_info.mtime = 1767225600
        tar.addfile(pkg_info, io.BytesIO(meta))
    return filename
