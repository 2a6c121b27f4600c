#!/usr/bin/env python3
"""Writes the benchmark's data files: realistic entries, 350 to 600 bytes each in compact JSON.

gen_data.py COUNT OUT_DIR [SEED] writes OUT_DIR/data.json (orvanta's data file: a JSON array of
entries) and OUT_DIR/db.json (json-server's database: the same entries as collection `entries`).
The same seed gives the same bytes.
"""
import json
import random
import sys
import uuid
from datetime import datetime, timedelta, timezone

WORDS = (
    "water plants call mother review budget garden paint fence book dentist renew passport "
    "clean gutters plan trip pay invoice order parts fix bike learn chords read chapter walk "
    "dog bake bread update resume sort photos back up laptop check tyres buy groceries write "
    "letter visit gran repair shelf prune roses tidy garage file taxes stretch meditate run"
).split()
TAGS = ["home", "work", "health", "family", "errands", "garden", "finance", "music", "travel",
        "reading", "urgent", "weekly", "someday", "car", "kids"]
TYPES = ["task", "note", "event", "habit", "journal", "shopping"]
ROOMS = ["kitchen", "garage", "office", "hall", "bedroom", "garden", "attic"]
FREQUENCIES = ["daily", "weekly", "monthly", "yearly"]
EPOCH = datetime(2023, 1, 1, tzinfo=timezone.utc)


def timestamp(rng, span_days=720):
    # Microseconds that never end in 000, so that the text keeps all six digits.
    moment = EPOCH + timedelta(seconds=rng.randrange(span_days * 86400),
                               microseconds=rng.randrange(1000, 999999, 7) | 1)
    return moment.strftime("%Y-%m-%dT%H:%M:%S.%fZ")


def sentence(rng, low, high):
    words = [rng.choice(WORDS) for _ in range(rng.randint(low, high))]
    return " ".join(words).capitalize() + "."


def make_entry(rng, created_at):
    frequency = rng.choice(FREQUENCIES) if rng.random() < 0.4 else None
    event_date = timestamp(rng) if rng.random() < 0.5 else None
    updated_at = timestamp(rng) if rng.random() < 0.3 else None
    details = {
        "checklist": [sentence(rng, 1, 3) for _ in range(rng.randint(0, 3))],
        "done": rng.random() < 0.3,
        "estimate_minutes": rng.randint(5, 240),
        "priority": rng.randint(1, 5),
        "room": rng.choice(ROOMS),
    }
    return {
        "id": str(uuid.UUID(int=rng.getrandbits(128), version=4)),
        "template_type": rng.choice(TYPES),
        "title": sentence(rng, 2, 6),
        "description": sentence(rng, 6, 22),
        "tags": rng.sample(TAGS, rng.randint(1, 4)),
        "frequency": frequency,
        "status": "Active" if rng.random() < 0.8 else "Done",
        "event_date": event_date,
        "details": details,
        "created_at": created_at,
        "updated_at": updated_at,
    }


def entries(count, seed):
    rng = random.Random(seed)
    made = []
    while len(made) < count:
        # One entry in twenty shares its created_at with the one before: the list order of those
        # is the store order.
        if made and rng.random() < 0.05:
            created_at = made[-1]["created_at"]
        else:
            created_at = timestamp(rng)
        entry = make_entry(rng, created_at)
        size = len(json.dumps(entry, separators=(",", ":"), ensure_ascii=False))
        if 350 <= size <= 600:
            made.append(entry)
    return made


def main():
    count = int(sys.argv[1])
    out_dir = sys.argv[2]
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    made = entries(count, seed)
    with open(f"{out_dir}/data.json", "w", encoding="utf-8") as out:
        json.dump(made, out, indent=2, ensure_ascii=False)
    with open(f"{out_dir}/db.json", "w", encoding="utf-8") as out:
        json.dump({"entries": made}, out, indent=2, ensure_ascii=False)


if __name__ == "__main__":
    main()
