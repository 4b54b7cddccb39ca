#!/usr/bin/env python3
"""Compounds found by kanji prefix searches in the EDICT book (run by hand).

    python3 bench/compound_bench.py BUILD [--book BOOK] [--edict FILE] [-v]

Searches 50 kanji prefixes (日本*, 学*, ...) in the book (default
BUILD/edict.book) with `dic -t -e` and counts the entries found, beside the
lines of the EDICT file (default /usr/share/edict/edict) whose headword in
kanji begins so, up to the 300 a search lists, and how many of the first five compounds
of each are common words ((P) in the file). -v lists each prefix with its counts and the
first five headings.
"""
import argparse
import os
import re
import subprocess
import sys

PREFIXES = """日本 東京 学 駅 電 大 中 人 生 会 食 水 火 山 手 目 口 心 気 天
国 家 子 女 男 時 年 月 高 新 自 社 金 車 道 本 書 話 言 見 出 入 前 後 上
下 外 長 私 文""".split()


def headings(dic, book, query):
    env = dict(os.environ, DICCHARSET="UTF-8", LANG="C.UTF-8")
    env.pop("DICOPT", None)
    out = subprocess.run([dic, "-t", "-e", "-c", "0", "-f", book, query], env=env,
                         stdin=subprocess.DEVNULL, capture_output=True).stdout
    result = []
    for line in out.decode("utf-8", "replace").splitlines():
        number, sep, heading = line.partition(") ")
        if sep and number.strip().isdigit():
            result.append(heading.strip())
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("--book")
    ap.add_argument("--edict", default="/usr/share/edict/edict")
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args()
    dic = os.path.join(args.build, "dic")
    book = args.book or os.path.join(args.build, "edict.book")
    heads = []
    popular = set()  # headings of the (P) lines, as the book shows them
    with open(args.edict, "rb") as f:
        for raw in f:
            line = raw.decode("euc-jp", "replace")
            m = re.match(r"^(\S+) \[(\S+)\]", line)
            if m:
                heads.append(m.group(1))
                if "/(P)/" in line:
                    popular.add(f"{m.group(2)}【{m.group(1)}】")
    found_total = want_total = complete = whole_total = common_first = shown = 0
    for prefix in PREFIXES:
        want = min(300, sum(1 for h in heads if h.startswith(prefix)))
        found = headings(dic, book, prefix + "*")
        # What the key finds as a whole (all a kanji key with a wildcard found
        # when it went to the kanji index).
        whole_total += len(headings(dic, book, prefix))
        found_total += len(found)
        # How many of the first five compounds (the headword itself aside)
        # are common words.
        compounds = [h for h in found if not h.endswith(f"【{prefix}】")][:5]
        shown += len(compounds)
        common_first += sum(1 for h in compounds if h in popular)
        want_total += want
        complete += len(found) >= want
        if args.verbose:
            print(f"{prefix}*\t{len(found)} of {want}\t{' / '.join(found[:5])}")
    print(f"{len(PREFIXES)} prefixes: {found_total} entries found of {want_total} "
          f"EDICT lines whose headword begins so (at most 300 each); "
          f"{complete} prefixes complete; {whole_total} found as whole keys; "
          f"{common_first} of the first {shown} compounds common (P); "
          f"book {os.path.getsize(book)} bytes")


if __name__ == "__main__":
    sys.exit(main())
