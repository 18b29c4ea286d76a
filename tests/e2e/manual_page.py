"""Reads the manual page docs/nuvasetup.1 the way the tests of its claims need it: its
sections, and in a section the tagged paragraphs (.TP) with their tags and text, as plain
text with the font changes and the special characters of the page resolved."""
import os
import re
import shlex

import harness

PAGE = os.path.join(harness.HERE, "..", "..", "docs", "nuvasetup.1")

SPECIAL = {r"\(lq": "\u201c", r"\(rq": "\u201d", r"\(aq": "'", r"\(bu": "\u2022",
           r"\-": "-", r"\e": "\\", r"\&": ""}
FONT_MACROS = (".B", ".I", ".BR", ".RB", ".IR", ".RI", ".BI", ".IB")
# Lines that begin a new paragraph or section, and so end a tagged paragraph.
BREAKS = (".TP", ".PP", ".SS", ".SH", ".IP", ".RS", ".RE")


def plain(line):
    """One line of the page as text: a font macro's words joined, escapes resolved."""
    words = line.split(None, 1)
    if words and words[0] in FONT_MACROS:
        args = words[1] if len(words) > 1 else ""
        # roff quoting: "" inside a quoted word is one quote character.
        parts = shlex.split(args.replace('""', "\x00"), posix=True)
        # .B and .I set their words apart; the others alternate fonts with nothing between.
        joiner = " " if words[0] in (".B", ".I") else ""
        line = joiner.join(p.replace("\x00", '"') for p in parts)
    elif line.startswith("."):
        return ""
    line = re.sub(r"\\f[BIRP]", "", line)
    for escape, text in SPECIAL.items():
        line = line.replace(escape, text)
    return line


def sections(path=PAGE):
    """{section name: [source lines]} in the order of the page."""
    found = {}
    name = None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith(".SH "):
                name = plain(".B " + line[4:])  # the name in quotes or as words
                found[name] = []
            elif name is not None:
                found[name].append(line)
    return found


def section(name, path=PAGE):
    return sections(path)[name]


def text(lines):
    """The lines as one string of plain text, lines joined by blanks."""
    return " ".join(t for t in (plain(line) for line in lines) if t)


def tagged(lines):
    """The tagged paragraphs in order: (tag, text, index of the run of lists it is in).
    A list is a run of .TP paragraphs; any other paragraph between two starts a new one."""
    items = []
    list_index = 0
    in_list = False
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith(".TP"):
            tag = plain(lines[i + 1])
            body = []
            i += 2
            while i < len(lines) and not lines[i].startswith(BREAKS):
                body.append(lines[i])
                i += 1
            if not in_list:
                list_index += 1
                in_list = True
            items.append((tag, text(body), list_index))
            continue
        if line.startswith(BREAKS):
            in_list = False
        i += 1
    return items


def quoted(lines):
    """The texts the page gives in quotation marks, such as the messages, in order."""
    return re.findall("\u201c([^\u201d]*)\u201d", text(lines))
