#!/usr/bin/env python3
"""gen_kvtxt.py SIZE OUT: a help source of realistic shape and about SIZE bytes:
sections of paragraphs with key references, centred titles, page breaks and
a key summary now and then."""
import random, sys

size, out = int(sys.argv[1]), sys.argv[2]
rnd = random.Random(7)
words = ("the cursor moves block window file line page marker macro key press "
         "text help editor command search replace word character screen save "
         "option toggle insert delete format margin column paragraph").split()
P, S = "\x10", "\x13"
chunks, total, section = [], 0, 0
while total < size:
    code = rnd.choice([c for c in range(219) if c not in (193, 194)])
    part = [f"@{code} section {section}", f"&Help on command {code}", ""]
    section += 1
    for _ in range(rnd.randint(2, 6)):
        line = []
        for _ in range(rnd.randint(6, 14)):
            r = rnd.random()
            if r < 0.05:
                line.append(f"{P}{rnd.randint(0, 218)}")
            elif r < 0.07:
                line.append(f"{S}{rnd.randint(0, 218)}")
            else:
                line.append(rnd.choice(words))
        part.append(" ".join(line))
        if rnd.random() < 0.3:
            part.append(")" + " ".join(rnd.choice(words) for _ in range(8)))
        if rnd.random() < 0.1:
            part.append("]" + " ".join(rnd.choice(words) for _ in range(5)))
        if rnd.random() < 0.2:
            part.append("")
    if section % 400 == 0:
        part.append("|")
    text = "\r\n".join(part) + "\r\n"
    chunks.append(text)
    total += len(text)
with open(out, "wb") as f:
    f.write("".join(chunks).encode("latin-1"))
