# Strings and dictionaries: split generated text into words and count them.
# velmora run: --heap 1M --heap-max 512M (the generated text, several MiB live, outgrows the board's RAM)
words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa",
         "lambda", "mu", "nu", "xi", "omicron", "pi", "rho", "sigma", "tau", "upsilon"]
lines = []
seed = 12345
for i in range(36000):
    parts = []
    for j in range(12):
        seed = (seed * 1103515245 + 12345) % 2147483648
        w = words[seed % 20]
        if seed % 7 == 0:
            w = w.upper()
        parts.append(w + str(seed % 13))
    lines.append(" ".join(parts))
text = "\n".join(lines)

counts = {}
for line in text.split("\n"):
    for w in line.split():
        w = w.lower().strip("0123456789")
        counts[w] = counts.get(w, 0) + 1

pairs = {}
for line in lines:
    ws = line.split()
    for k in range(len(ws) - 1):
        key = ws[k][:3] + "-" + ws[k + 1][:3]
        if key in pairs:
            pairs[key] += 1
        else:
            pairs[key] = 1

top = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[:5]
print(len(counts), len(pairs), top)
