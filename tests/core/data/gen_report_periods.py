#!/usr/bin/python3
"""Expected date ranges of the built-in named report periods.

Written from the period rules alone, with Python's datetime and dateutil as
the calendar: a period starts at the start of the current series1 period
(day; Monday of the Sunday-to-Saturday week, so a Sunday belongs to the next
week; 1st of the month; 1st of the quarter; 1 January), moved by offset1
series1 periods (or, for an offsetable period given a user offset, by that
offset in series2 periods); it lasts multiplier x offset2 series2 periods and
ends the day before. Month steps keep the day number and clamp it.

Output: one row per case, tab-separated:
  today  time  description  user-offset|-  multiplier|-  start  end
Run: /usr/bin/python3 gen_report_periods.py > report_periods_cases.txt
"""
import datetime
from dateutil.relativedelta import relativedelta

# IDString, Description, series1, offset1, series2, offset2, offsetable, lengthable
PERIODS = [
    ("Yesterday", "Yesterday", "DAY", -1, "DAY", 1, False, False),
    ("Today", "Today", "DAY", 0, "DAY", 1, False, False),
    ("Tomorrow", "Tomorrow", "DAY", 1, "DAY", 1, False, False),
    ("DayRelativeToToday", "Day relative to today", "DAY", 0, "DAY", 1, True, False),
    ("LastWeek", "Last Week", "WEEK", -1, "WEEK", 1, False, False),
    ("ThisWeek", "This Week", "WEEK", 0, "WEEK", 1, False, False),
    ("NextWeek", "Next Week", "WEEK", 1, "WEEK", 1, False, False),
    ("WeekRelativeToCurrentWeek", "Week relative to current week", "WEEK", 0, "WEEK", 1, True, False),
    ("LastMonth", "Last Month", "MONTH", -1, "MONTH", 1, False, False),
    ("ThisMonth", "This Month", "MONTH", 0, "MONTH", 1, False, False),
    ("NextMonth", "Next Month", "MONTH", 1, "MONTH", 1, False, False),
    ("MonthRelativeToCurrentMonth", "Month relative to current month", "MONTH", 0, "MONTH", 1, True, False),
    ("LastQuarter", "Last Quarter", "QUARTER", -1, "QUARTER", 1, False, False),
    ("ThisQuarter", "This Quarter", "QUARTER", 0, "QUARTER", 1, False, False),
    ("NextQuarter", "Next Quarter", "QUARTER", 1, "QUARTER", 1, False, False),
    ("QuarterRelativeToCurrentQuarter", "Quarter relative to current quarter", "QUARTER", 0, "QUARTER", 1, True, False),
    ("LastYear", "Last Year", "YEAR", -1, "YEAR", 1, False, False),
    ("ThisYear", "This Year", "YEAR", 0, "YEAR", 1, False, False),
    ("NextYear", "Next Year", "YEAR", 1, "YEAR", 1, False, False),
    ("YearRelativeToCurrentYear", "Year relative to current year", "YEAR", 0, "YEAR", 1, True, False),
    ("DayRangeRelativeToToday", "Day range relative to today", "DAY", 0, "DAY", 1, True, True),
    ("DayRangeRelativeToStartOfCurrentWeek", "Day range relative to start of current week", "WEEK", 0, "DAY", 1, True, True),
    ("MonthRangeRelativeToStartOfCurrentMonth", "Month range relative to start of current month", "MONTH", 0, "MONTH", 1, True, True),
    ("MonthRangeRelativeToStartOfCurrentQuarter", "Month range relative to start of current quarter", "QUARTER", 0, "MONTH", 1, True, True),
    ("MonthRangeRelativeToStartOfCurrentYear", "Month range relative to start of current year", "YEAR", 0, "MONTH", 1, True, True),
]

# Sundays, a leap day, month and year ends, a Saturday.
TODAYS = [
    datetime.date(2024, 6, 2),    # Sunday
    datetime.date(2024, 6, 8),    # Saturday
    datetime.date(2024, 5, 10),
    datetime.date(2024, 2, 29),   # leap day, Thursday
    datetime.date(2024, 1, 31),   # month end before a short month
    datetime.date(2023, 12, 31),  # year end, Sunday
    datetime.date(2025, 3, 31),   # quarter end, Monday
    datetime.date(2021, 1, 1),    # year start, Friday
]


def period_start(kind, d):
    if kind == "DAY":
        return d
    if kind == "WEEK":
        # Python: Monday = 0 .. Sunday = 6. The week runs Sunday to Saturday
        # and is labelled by its Monday; a Sunday's Monday is the next day.
        return d + datetime.timedelta(days=1) if d.weekday() == 6 else d - datetime.timedelta(days=d.weekday())
    if kind == "MONTH":
        return d.replace(day=1)
    if kind == "QUARTER":
        return datetime.date(d.year, (d.month - 1) // 3 * 3 + 1, 1)
    if kind == "YEAR":
        return datetime.date(d.year, 1, 1)
    raise ValueError(kind)


def move(kind, d, n):
    if kind == "DAY":
        return d + datetime.timedelta(days=n)
    if kind == "WEEK":
        return d + datetime.timedelta(weeks=n)
    months = {"MONTH": 1, "QUARTER": 3, "YEAR": 12}[kind]
    return d + relativedelta(months=months * n)


def resolve(period, today, user_offset, multiplier):
    _, _, series1, offset1, series2, offset2, offsetable, _ = period
    base = period_start(series1, today)
    if user_offset is not None and offsetable:
        start = move(series2, base, user_offset)
    else:
        start = move(series1, base, offset1)
    end = move(series2, start, (multiplier or 1) * offset2) - datetime.timedelta(days=1)
    return start, end


def main():
    times = ["00:00", "10:30", "23:59"]
    for i, today in enumerate(TODAYS):
        time = times[i % len(times)]
        for period in PERIODS:
            cases = [(None, None)]
            if period[6]:
                cases += [(-2, None), (3, None)]
            if period[7]:
                cases += [(2, 3), (None, 4)]
            for user_offset, multiplier in cases:
                start, end = resolve(period, today, user_offset, multiplier)
                print("\t".join([
                    today.isoformat(), time, period[1],
                    "-" if user_offset is None else str(user_offset),
                    "-" if multiplier is None else str(multiplier),
                    start.isoformat(), end.isoformat()]))


if __name__ == "__main__":
    main()
