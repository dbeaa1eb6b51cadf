"""Writes wheels: the zip archive, its .dist-info (METADATA, WHEEL, RECORD)
and the files it installs, with nothing but Python's standard library.

A wheel of quorvel holds one platform's executable as a script of the
distribution (NAME-VERSION.data/scripts/quorvel), which pip installs, with
its executable bit, into the bin (Scripts on Windows) folder of the
environment: no Python code runs when quorvel does. The same writer makes
the metadata-only wheel of quorvel-pre-commit (see quorvel_hook_backend).

The archives are the same from build to build: the entries are in a fixed
order (the .dist-info last, RECORD at its end), and every entry carries the
date of SOURCE_DATE_EPOCH, or 1980-01-01 when it is not set.

    python3 quorvel_wheel.py OUT_DIR VERSION PLATFORM_TAG EXECUTABLE LICENSE

writes the wheel of quorvel for the platform tag (dotted tags, such as
manylinux_2_17_x86_64.manylinux2014_x86_64, are one wheel for each of
them) and prints its path.
"""

import base64
import hashlib
import os
import re
import sys
import time
import zipfile

SUMMARY = "A fast, exact linter for the names of files and directories"

DESCRIPTION = """\
# quorvel

A fast, exact linter for the names of files and directories. Run it in a
project's root: it checks every name below it against the naming rules of
`.quorvel.yml` and reports each one that breaks them.

This distribution holds nothing but the prebuilt, self-contained quorvel
executable of one platform; installing it (`pip install quorvel`,
`pipx install quorvel`, or as the dependency of a pre-commit hook) puts the
command `quorvel` on the `PATH` of the environment.
"""

# A release version as PEP 440 has it, such as 1.2.0 or 1.2.0rc1: the name
# of a wheel must carry it unchanged.
_VERSION = re.compile(r"^[0-9]+(\.[0-9]+)*((a|b|rc)[0-9]+)?(\.post[0-9]+)?(\.dev[0-9]+)?$")


def _zip_date():
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch is None:
        return (1980, 1, 1, 0, 0, 0)
    # A zip entry can't be dated before 1980.
    return max((1980, 1, 1, 0, 0, 0), time.gmtime(int(epoch))[:6])


def _record_hash(data):
    digest = hashlib.sha256(data).digest()
    return "sha256=" + base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def metadata(name, version, summary, description, requires=()):
    """The METADATA file of a distribution, as text."""
    lines = [
        "Metadata-Version: 2.1",
        "Name: " + name,
        "Version: " + version,
        "Summary: " + summary,
        "License: MIT",
        "Classifier: License :: OSI Approved :: MIT License",
        "Classifier: Environment :: Console",
        "Classifier: Topic :: Software Development :: Quality Assurance",
    ]
    lines += ["Requires-Dist: " + requirement for requirement in requires]
    lines.append("Description-Content-Type: text/markdown")
    return "\n".join(lines) + "\n\n" + description


def write_wheel(out_dir, name, version, platform_tag, files, metadata_text, purelib):
    """Writes the wheel of the distribution `name` to `out_dir` and returns
    its path. `files` are (path in the archive, bytes, mode) triples;
    `platform_tag` may be a dotted set of tags ("any" for a wheel that
    suits every platform). Raises ValueError for a version that a wheel's
    name can't carry."""
    if not _VERSION.match(version):
        raise ValueError("version %r is no release version of PEP 440" % version)
    # The escaped name of the distribution, as in the wheel's file name and
    # its folders.
    stem = re.sub(r"[-_.]+", "_", name).lower() + "-" + version
    dist_info = stem + ".dist-info"
    tags = ["py3-none-" + platform for platform in platform_tag.split(".")]
    wheel_text = "Wheel-Version: 1.0\nGenerator: quorvel_wheel\nRoot-Is-Purelib: %s\n" % (
        "true" if purelib else "false")
    wheel_text += "".join("Tag: %s\n" % tag for tag in tags)
    entries = sorted(files) + [
        (dist_info + "/METADATA", metadata_text.encode("utf-8"), 0o644),
        (dist_info + "/WHEEL", wheel_text.encode("utf-8"), 0o644),
    ]
    record = "".join("%s,%s,%d\n" % (path, _record_hash(data), len(data)) for path, data, _ in entries)
    record += dist_info + "/RECORD,,\n"
    entries.append((dist_info + "/RECORD", record.encode("utf-8"), 0o644))

    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, "%s-py3-none-%s.whl" % (stem, platform_tag))
    date = _zip_date()
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as archive:
        for entry_path, data, mode in entries:
            info = zipfile.ZipInfo(entry_path, date)
            info.external_attr = (0o100000 | mode) << 16  # A regular file and its mode.
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    os.replace(path + ".part", path)
    return path


def quorvel_wheel(out_dir, version, platform_tag, executable, license_path):
    """Writes the wheel of quorvel for `platform_tag` that holds `executable`
    (which keeps its .exe, if it has one) and returns its path."""
    stem = "quorvel-" + version
    with open(executable, "rb") as f:
        program = f.read()
    with open(license_path, "rb") as f:
        license_text = f.read()
    script = "quorvel.exe" if executable.endswith(".exe") else "quorvel"
    files = [
        (stem + ".data/scripts/" + script, program, 0o755),
        (stem + ".dist-info/LICENSE", license_text, 0o644),
    ]
    return write_wheel(out_dir, "quorvel", version, platform_tag, files,
                       metadata("quorvel", version, SUMMARY, DESCRIPTION), purelib=False)


def main(argv):
    if len(argv) != 6:
        sys.stderr.write("usage: quorvel_wheel.py OUT_DIR VERSION PLATFORM_TAG EXECUTABLE LICENSE\n")
        return 2
    try:
        print(quorvel_wheel(*argv[1:]))
    except (OSError, ValueError) as error:
        sys.stderr.write("quorvel_wheel.py: %s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
