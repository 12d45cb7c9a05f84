#!/usr/bin/env python3
"""Prints the time-stamp cases of records/record_block_test.cpp from Python's
own calendar: the day number (TDateTime: 0 is 1899-12-30, and before it the
whole days count back while the time of day is subtracted, so -1.25 is
1899-12-29 06:00), the milliseconds an ftTimeStamp column stores (the day's
ordinal, 0001-01-01 being 1, times a day's milliseconds plus the time of
day), those milliseconds as the 8 stored bytes, and the day ordinal and time
of day an ftDate and an ftTime column store."""
import struct
from datetime import datetime

EPOCH = datetime(1899, 12, 30)
for when in [datetime(1899, 12, 30), datetime(2026, 3, 1), datetime(1, 1, 1),
             datetime(1850, 6, 15, 6), datetime(2024, 2, 29, 18, 30, 15, 250000),
             datetime(9999, 12, 31), datetime(9999, 12, 31, 23, 59, 59, 999000),
             datetime(1, 1, 1, 0, 0, 0, 1000), datetime(1899, 12, 29)]:
    whole = (when.date() - EPOCH.date()).days
    time_ms = (when.hour * 3600 + when.minute * 60 + when.second) * 1000 + when.microsecond // 1000
    days = whole + time_ms / 86400000 if whole >= 0 else whole - time_ms / 86400000
    ms = when.toordinal() * 86400000 + time_ms
    print(f"{{{days!r}, {ms}.0, \"{struct.pack('<d', ms).hex(' ')}\", {when.toordinal()}, {time_ms}}},")
