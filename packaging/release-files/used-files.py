"""The files of the machine's software that the release's steps used, from their traces.

Usage: used-files.py TRACE...
Reads strace's records of the steps (strace -f, execve, open and openat, as
packaging/release traces them) and prints, one a line and sorted, each file
under /usr (and /bin, /sbin, /lib*, which merged /usr links there) that a step
used: every program it ran, and every file it opened to read. The build record
names the packages that hold them (build-record.cmake). Not a use, and left out:

- a folder opened to list it, and a file opened only to stand for it (O_PATH),
  which gives nothing of what it holds;
- a survey of what is installed, which a tool makes whatever its work is, so
  that what it finds follows the machine and not the release (SURVEYS, below),
  and the libraries the dynamic loader opens for a module found that way;
- what follows the builder's settings: translations, locale data, time zones
  and terminal descriptions;
- /usr/local, which no Debian package holds.

A module's compiled copy (__pycache__/NAME.TAG.pyc), which Python reads in
place of the module, is the module's source file, which its package holds.
A program run by a symbolic link is the link's and its target's.
"""
import os
import re
import sys

# The calls packaging/release traces, each with its path, absolute or from the
# working folder; an <unfinished ...> call carries its path and flags too.
CALL = re.compile(r'^(\d+)\s+(execve|open|openat)\((?:AT_FDCWD, )?"(/[^"]*)"(.*)$')
MACHINE = re.compile(r'^/(usr|bin|sbin|lib[^/]*)/')
SETTINGS = re.compile(r'^/usr/local/|^/usr/(share|lib)/locale/|^/usr/share/(zoneinfo|i18n|terminfo)/')
# Each survey a tool makes of what is installed, by the files it reads for it.
SURVEYS = {
    # importlib.metadata and pkg_resources read the record of every installed
    # Python distribution (PEP 376) as they build a working set.
    'python-distributions': re.compile(r'\.(dist|egg)-info(/|$)'),
    # site reads every .pth file of its folders at each start; what one imports
    # is imported, and so used, on its own.
    'python-start-up-hooks': re.compile(r'/[^/]+\.pth$'),
    # binutils' BFD loads every plugin of its folder, to ask which one claims a file.
    'bfd-plugins': re.compile(r'/bfd-plugins/'),
    # the C library loads the name service modules that /etc/nsswitch.conf
    # names, for a lookup of a user or a group.
    'name-service-modules': re.compile(r'/libnss_[^/]+\.so(\.[0-9]+)*$'),
}
# What the dynamic loader opens to load a module's libraries.
LOADED = re.compile(r'^/etc/ld\.so\.cache$|\.so(\.[0-9]+)*$')
COMPILED = re.compile(r'^(.*)/__pycache__/([^/.]+)\.[^/]+\.pyc$')


def survey_of(path):
    """The name of the survey that reads path, or None."""
    for name, pattern in SURVEYS.items():
        if pattern.search(path):
            return name
    return None


def calls(trace):
    """Each call of the trace: (process, call, path, flags)."""
    with open(trace, encoding='utf-8', errors='surrogateescape') as lines:
        for line in lines:
            match = CALL.match(line)
            if match:
                yield match.group(1), match.group(2), match.group(3), match.group(4)


def used_in(trace):
    """The files of the machine's software that the traced step used."""
    used = set()
    # The processes loading the libraries of a module that a survey found.
    surveying = set()
    for process, call, path, flags in calls(trace):
        if call != 'execve' and process in surveying and LOADED.search(path):
            continue
        surveying.discard(process)
        if call != 'execve' and ('O_DIRECTORY' in flags or 'O_PATH' in flags):
            continue
        if survey_of(path):
            if LOADED.search(path):
                surveying.add(process)
            continue
        if not MACHINE.match(path) or SETTINGS.match(path):
            continue
        compiled = COMPILED.match(path)
        used.add(f'{compiled.group(1)}/{compiled.group(2)}.py' if compiled else path)
        if call == 'execve':
            target = os.path.realpath(path)
            if target != path and MACHINE.match(target):
                used.add(target)
    return used


def main(traces):
    used = set()
    for trace in traces:
        used |= used_in(trace)
    for path in sorted(used, key=os.fsencode):
        sys.stdout.buffer.write(os.fsencode(path) + b'\n')


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit(__doc__.splitlines()[2])
    main(sys.argv[1:])
