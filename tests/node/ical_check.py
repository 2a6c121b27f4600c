"""Reads a calendar file with Debian's python3-icalendar and prints what it found as JSON, so
that the tests can compare a file orvanta wrote with what a well-kept library reads in it."""
import json
import sys

import icalendar


def when(component, name):
    if name not in component:
        return None
    value = component.decoded(name)
    return {"date": value.isoformat(), "whole_day": not hasattr(value, "hour")}


calendar = icalendar.Calendar.from_ical(open(sys.argv[1], "rb").read())
found = []
for component in calendar.walk():
    if component.name not in ("VTODO", "VEVENT"):
        continue
    found.append({
        "kind": component.name,
        "uid": str(component.get("uid")),
        "summary": component.decoded("summary").decode(),
        "description": component.decoded("description").decode() if "description" in component else None,
        "location": component.decoded("location").decode() if "location" in component else None,
        "start": when(component, "dtstart"),
        "end": when(component, "dtend"),
        "due": when(component, "due"),
        "status": str(component.get("status")) if "status" in component else None,
        "priority": int(component.get("priority")) if "priority" in component else None,
        "rrule": {key: [str(v) for v in values] for key, values in component["rrule"].items()} if "rrule" in component else None,
        "triggers": [alarm.decoded("trigger").total_seconds() for alarm in component.walk("VALARM")],
    })
print(json.dumps({"version": calendar.decoded("version").decode(), "components": found}))
