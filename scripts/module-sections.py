#!/usr/bin/env python3
"""Which objects fill a linked module: reads a GNU ld map file and prints the
bytes of code and data contributed by each object, largest first."""
import collections
import re
import sys

lines = open(sys.argv[1]).read().splitlines()
limit = int(sys.argv[2]) if len(sys.argv) > 2 else 30
sizes = collections.Counter()
i = 0
while i < len(lines):
    head = re.match(r"^ \.(text|rdata|data|eh_frame)\S*(\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+))?\s*$", lines[i])
    if head:
        if head.group(2):
            size, obj = head.group(3), head.group(4)
        else:
            nxt = re.match(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)", lines[i + 1] if i + 1 < len(lines) else "")
            size, obj = (nxt.group(1), nxt.group(2)) if nxt else ("0", "")
            i += 1
        sizes[re.sub(r".*/", "", obj)] += int(size, 16)
    i += 1
print("total", sum(sizes.values()), "own", sum(v for k, v in sizes.items() if k.startswith("libmv")))
for obj, size in sizes.most_common(limit):
    print(f"{size:8d} {obj}")
