#!/usr/bin/env python3
"""Writes the manual pages of ondrevel(1) and ondrevel-cli(1), in Chinese and in
English, and the bash completion of ondrevel-cli, from the programs' own --help
and --version. So the manuals and the completion say what the programs say: a
new option or command is in them at the next build.

The Chinese pages are the help texts as the programs print them. The English
pages put each of those texts through english.json (Chinese text -> English
text); a text missing there stays Chinese in the English page and is listed, and
--check makes that a failure (the build's test of the manuals runs it).

  make-manuals.py --window PROGRAM --companion PROGRAM --out FOLDER [--date YYYY-MM-DD] [--check]

FOLDER receives man/man1/*.1.gz, man/zh_CN/man1/*.1.gz and
bash-completion/ondrevel-cli.
"""
import argparse
import gzip
import io
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def run(program, *args):
    env = dict(os.environ)
    # The help is the same whatever the locale; no display is needed for it.
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env["QT_QPA_PLATFORM"] = "offscreen"
    result = subprocess.run([program, *args], capture_output=True, env=env, check=False)
    if result.returncode != 0:
        sys.exit(f"make-manuals: {program} {' '.join(args)} ended with {result.returncode}: "
                 f"{result.stderr.decode('utf-8', 'replace')}")
    return result.stdout.decode("utf-8")


def has_chinese(text):
    return any(ord(c) > 0x2E7F for c in text)


def join_lines(lines):
    """A paragraph's lines as one text: Chinese lines join directly, a break
    between two Latin characters is a blank."""
    text = ""
    for line in lines:
        line = line.strip()
        if text and line and ord(text[-1]) < 0x2E80 and ord(line[0]) < 0x2E80:
            text += " "
        text += line
    return text


class Help:
    """A help text: its usage line, paragraphs, and sections of entries."""

    def __init__(self, text):
        self.usage = ""
        self.blocks = []  # ("paragraph", [lines]) or ("section", title, [(left, description)])
        for block in re.split(r"\n\s*\n", text.strip("\n")):
            lines = block.split("\n")
            if lines[0].startswith("用法：") and not self.usage:
                self.usage = lines[0][len("用法："):].strip()
                rest = [l for l in lines[1:] if l.strip()]
                if rest:
                    self.blocks.append(("paragraph", rest))
            elif lines[0].endswith("：") and len(lines) > 1 and all(l.startswith("  ") for l in lines[1:]):
                entries = []
                for line in lines[1:]:
                    match = re.match(r"^  (\S.*?)(?:  +(\S.*))?$", line)
                    if match:
                        entries.append((match.group(1), match.group(2) or ""))
                self.blocks.append(("section", lines[0][:-1], entries))
            else:
                self.blocks.append(("paragraph", lines))

    def section(self, title):
        for block in self.blocks:
            if block[0] == "section" and block[1] == title:
                return block[2]
        return []

    def paragraphs(self):
        return [block[1] for block in self.blocks if block[0] == "paragraph"]


class Language:
    def __init__(self, english, table):
        self.english = english
        self.table = table
        self.missing = []

    def text(self, chinese):
        if not self.english or not has_chinese(chinese):
            return chinese
        if chinese in self.table:
            return self.table[chinese]
        if chinese not in self.missing:
            self.missing.append(chinese)
        return chinese

    def heading(self, chinese, english):
        return english if self.english else chinese


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    # A line starting with a dot or quote would be read as a request.
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def paragraph(lines, language):
    if language.english:
        return ".PP\n" + roff(language.text(join_lines(lines))) + "\n"
    # Chinese keeps the help's own line breaks: the formatter has no rule for
    # breaking lines between Chinese characters.
    return ".PP\n" + chinese_lines([l.strip() for l in lines])


def chinese_lines(lines):
    return ".nf\n" + "\n".join(roff(l) for l in lines) + "\n.fi\n"


def entries(items, language):
    out = ""
    for left, description in items:
        out += ".TP\n.B " + roff(language.text(left)) + "\n"
        text = language.text(description)
        out += (chinese_lines([text]) if has_chinese(text) else roff(text) + "\n")
    return out


def page(name, section_title, summary, body, version, date, language):
    out = f'.TH {name.upper()} 1 "{date}" "{name} {version}" "{section_title}"\n'
    # Ragged right, no hyphens: long paths and Chinese text set badly otherwise.
    out += ".ad l\n.nh\n"
    out += ".SH " + language.heading("名称", "NAME") + "\n"
    out += f"{roff(name)} \\- {roff(language.text(summary))}\n"
    out += body
    return out


def synopsis(usage, language):
    return ".SH " + language.heading("概述", "SYNOPSIS") + "\n" + roff(language.text(usage)) + "\n"


def help_body(help_, language, skip_usage=False):
    out = "" if skip_usage else synopsis(help_.usage, language)
    described = False
    for block in help_.blocks:
        if block[0] == "paragraph":
            if not described:
                out += ".SH " + language.heading("描述", "DESCRIPTION") + "\n"
                described = True
            out += paragraph(block[1], language)
        else:
            out += ".SH " + roff(language.text(block[1])) + "\n" + entries(block[2], language)
    return out


WINDOW_SUMMARY = "填写、保存、交换和打印药品委托生产申请表"
COMPANION_SUMMARY = "Ondrevel电子填报系统的命令行工具"


def window_page(window_help, version, date, language):
    body = help_body(window_help, language)
    body += ".SH " + language.heading("参见", "SEE ALSO") + "\n.BR ondrevel\\-cli (1)\n"
    return page("ondrevel", language.heading("用户命令", "User Commands"), WINDOW_SUMMARY, body, version, date,
                language)


def companion_page(top, commands, version, date, language):
    body = synopsis(top.usage, language)
    body += ".SH " + language.heading("描述", "DESCRIPTION") + "\n"
    for lines in top.paragraphs():
        body += paragraph(lines, language)
    body += ".SH " + language.heading("命令", "COMMANDS") + "\n"
    for name, summary in top.section("命令"):
        help_ = commands[name]
        body += ".SS " + roff(name) + "\n"
        body += ".PP\n" + roff(language.text(summary)) + "\n"
        body += ".PP\n.B " + roff(language.text(help_.usage)) + "\n"
        for block in help_.blocks:
            if block[0] == "paragraph":
                body += paragraph(block[1], language)
            else:
                body += ".PP\n" + roff(language.text(block[1])) + "\n.RS\n" + entries(block[2], language) + ".RE\n"
    body += ".SH " + language.heading("参见", "SEE ALSO") + "\n.BR ondrevel (1)\n"
    return page("ondrevel-cli", language.heading("用户命令", "User Commands"), COMPANION_SUMMARY, body, version,
                date, language)


def option_names(left):
    names = []
    takes_value = "<" in left
    for part in left.split(","):
        word = part.strip().split(" ")[0]
        if word.startswith("-"):
            names.append(word)
    return names, takes_value


def completion(top, commands):
    command_names = [name for name, _ in top.section("命令")]
    cases = ""
    for name in command_names:
        options, valued = [], []
        for left, _ in commands[name].section("选项"):
            names, takes_value = option_names(left)
            options += names
            if takes_value:
                valued += names
        file_values = [n for n in valued if n in ("--db", "--pdf", "-o", "--output", "--pdf-dir", "--office")]
        cases += f"    {name})\n"
        cases += f"      options='{' '.join(options)}'\n"
        cases += f"      valued='{' '.join(valued)}'\n"
        cases += f"      files='{' '.join(file_values)}'\n"
        cases += "      ;;\n"
    return f"""# bash completion of ondrevel-cli: its commands and each command's options.
# Written by the build from the companion's own --help.

_ondrevel_cli() {{
  local cur=${{COMP_WORDS[COMP_CWORD]}}
  local prev=${{COMP_WORDS[COMP_CWORD-1]}}
  COMPREPLY=()
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W '{' '.join(command_names)} --help --version' -- "$cur"))
    return
  fi
  local options= valued= files=
  case ${{COMP_WORDS[1]}} in
{cases}    *) return ;;
  esac
  local word
  for word in $valued; do
    if [ "$prev" = "$word" ]; then
      case " $files " in
        *" $prev "*)
          if [ "$prev" = -o ] || [ "$prev" = --output ] || [ "$prev" = --pdf-dir ]; then
            COMPREPLY=($(compgen -d -- "$cur"))
          else
            COMPREPLY=($(compgen -f -- "$cur"))
          fi ;;
      esac
      return
    fi
  done
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}}
complete -o filenames -F _ondrevel_cli ondrevel-cli
"""


def write_gzip(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    buffer = io.BytesIO()
    # No name and no time in the header: the same pages give the same bytes.
    with gzip.GzipFile(filename="", mode="wb", fileobj=buffer, compresslevel=9, mtime=0) as out:
        out.write(text.encode("utf-8"))
    with open(path, "wb") as out:
        out.write(buffer.getvalue())


def lint(out):
    """As lintian reads manual pages: man's own warnings, which it reports."""
    if not shutil.which("man"):
        return
    env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
    for folder in ("man1", os.path.join("zh_CN", "man1")):
        for name in ("ondrevel.1.gz", "ondrevel-cli.1.gz"):
            page_path = os.path.join(out, "man", folder, name)
            result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page_path],
                                    capture_output=True, env=env, check=False)
            if result.returncode != 0 or result.stderr.strip():
                sys.exit(f"make-manuals: man warns about {page_path}:\n{result.stderr.decode('utf-8', 'replace')}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", required=True)
    parser.add_argument("--companion", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--date", default="")
    parser.add_argument("--check", action="store_true",
                        help="fail on a text without English, and on anything man warns about in the pages")
    parser.add_argument("--table", default=os.path.join(HERE, "english.json"))
    args = parser.parse_args()

    version = run(args.companion, "--version").split()[-1]
    window_version = run(args.window, "--version").split()[-1]
    if version != window_version:
        sys.exit(f"make-manuals: the window says version {window_version}, the companion {version}")
    window_help = Help(run(args.window, "--help"))
    top = Help(run(args.companion, "--help"))
    commands = {name: Help(run(args.companion, name, "--help")) for name, _ in top.section("命令")}
    with open(args.table, encoding="utf-8") as table_file:
        table = json.load(table_file)

    for english in (False, True):
        language = Language(english, table)
        folder = os.path.join(args.out, "man", "man1" if english else os.path.join("zh_CN", "man1"))
        write_gzip(os.path.join(folder, "ondrevel.1.gz"), window_page(window_help, version, args.date, language))
        write_gzip(os.path.join(folder, "ondrevel-cli.1.gz"),
                   companion_page(top, commands, version, args.date, language))
        if english and language.missing:
            print("make-manuals: no English in english.json for:", file=sys.stderr)
            for text in language.missing:
                print("  " + json.dumps(text, ensure_ascii=False), file=sys.stderr)
            if args.check:
                sys.exit(1)
    if args.check:
        lint(args.out)
    os.makedirs(os.path.join(args.out, "bash-completion"), exist_ok=True)
    with open(os.path.join(args.out, "bash-completion", "ondrevel-cli"), "w", encoding="utf-8") as out:
        out.write(completion(top, commands))


if __name__ == "__main__":
    main()
