# json: a sensor log of 400 readings written with dumps and read back with loads, as a board
# saving and restoring its settings or uploading its data would.
# velmora run: --heap-max 1M (the log, its text and the copy read back, about 300 KiB live with the text buffers, outgrow the board's 320 KiB of free RAM)
import json
log = {"device": "frdm-mcxn947", "unit": "C", "readings": []}
for i in range(400):
    log["readings"].append({"t": 1700000000 + i * 60, "temp": 15 + (i * 37 % 80) / 4, "hum": 30 + i % 50,
                            "ok": i % 9 != 0, "id": "sensor-%d" % (i % 7), "tags": ["a", "b"] if i % 3 else []})
total = 0
for _ in range(600):
    text = json.dumps(log)
    back = json.loads(text)
    total += len(text) + len(back["readings"]) + int(sum(r["temp"] for r in back["readings"]))
print(total)
