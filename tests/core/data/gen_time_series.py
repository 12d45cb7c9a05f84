#!/usr/bin/python3
"""Expected period starts and period runs of the time-series kinds.

Written from the kinds' calendar rules alone, with Python's datetime,
calendar and dateutil as the calendar (day of week 1 = Sunday):
  Day       start: the date; steps of one day.
  Week      start: date - day_of_week + 2 (the Monday of the Sunday-to-
            Saturday week; a Sunday maps to the next day); steps of 7 days.
  BiMonth   start: the 1st when the day is below 16, else the 16th; next and
            previous start walk the half months; n periods walk n times.
  Month     start: the 1st; n periods add n months, keeping the day number
            clamped to the month's length (dateutil's relativedelta does).
  Quarter   start: the 1st of January, April, July or October; 3n months.
  Year      start: 1 January; 12n months.
  Fin. Year start: the 1st of the base month of the date's year when the
            month is not before it, else of the previous year; as Year.
The soft-coded kinds of scdates_sample.Ini (read here with configparser):
  date lists and delta lists (start: the latest listed date not after the
  date, the first when the date is before the second listed date; next: the
  first listed date after it, not counting the first, else the last; previous:
  the latest listed date before it, the first when the second is not before
  it) and weeks from a set weekday (start: the latest date on or before with
  that day of week).

Rows, tab-separated:
  K kind fybase date start next previous after(-13) after(-2) after(2) after(5) after(25)
  S kind fybase bimonthswitch start length count start0 end0 start1 end1 ...
kind is a description that names the kind; fybase is the financial year's
base month ("-" where it does not apply); dates are yyyymmdd.
Run: /usr/bin/python3 gen_time_series.py > time_series_cases.txt
"""
import calendar
import configparser
import datetime
import os
import random

from dateutil.relativedelta import relativedelta

DAY = datetime.timedelta(days=1)
STEPS = [-13, -2, 2, 5, 25]


def dow(d):
    """1 = Sunday .. 7 = Saturday."""
    return d.isoweekday() % 7 + 1


def add_months(d, n):
    return d + relativedelta(months=n)


class Kind:
    always_use_base = False

    def after(self, d, n):
        # The generic rule: walk next or previous starts one at a time.
        for _ in range(n):
            d = self.next(d)
        for _ in range(-n):
            d = self.prev(d)
        return d


class Day(Kind):
    def base(self, d): return d
    def next(self, d): return d + DAY
    def prev(self, d): return d - DAY
    def after(self, d, n): return d + n * DAY


class Week(Kind):
    def base(self, d): return d - (dow(d) - 2) * DAY
    def next(self, d): return d + 7 * DAY
    def prev(self, d): return d - 7 * DAY
    def after(self, d, n): return d + 7 * n * DAY


class BiMonth(Kind):
    def __init__(self, always=False):
        self.always_use_base = always

    def base(self, d): return d.replace(day=1 if d.day < 16 else 16)

    def next(self, d):
        if d.day < 16:
            return d.replace(day=16)
        return datetime.date(d.year + (d.month == 12), d.month % 12 + 1, 1)

    def prev(self, d):
        if d.day >= 16:
            return d.replace(day=1)
        if d.month == 1:
            return datetime.date(d.year - 1, 12, 16)
        return datetime.date(d.year, d.month - 1, 16)


class MonthSteps(Kind):
    months = 1
    def next(self, d): return add_months(d, self.months)
    def prev(self, d): return add_months(d, -self.months)
    def after(self, d, n): return add_months(d, self.months * n)


class Month(MonthSteps):
    def base(self, d): return d.replace(day=1)


class Quarter(MonthSteps):
    months = 3
    def base(self, d): return datetime.date(d.year, (d.month - 1) // 3 * 3 + 1, 1)


class Year(MonthSteps):
    months = 12
    def base(self, d): return datetime.date(d.year, 1, 1)


class FinYear(Year):
    def __init__(self, base_month):
        self.base_month = base_month

    def base(self, d):
        year = d.year if d.month >= self.base_month else d.year - 1
        return datetime.date(year, self.base_month, 1)


class DateList(Kind):
    always_use_base = True

    def __init__(self, dates):
        self.dates = dates

    def base(self, d):
        if len(self.dates) == 1 or d < self.dates[1]:
            return self.dates[0]
        return max(x for x in self.dates if x <= d)

    def next(self, d):
        later = [x for x in self.dates[1:] if x > d]
        return later[0] if later else self.dates[-1]

    def prev(self, d):
        if len(self.dates) == 1 or self.dates[1] >= d:
            return self.dates[0]
        return max(x for x in self.dates if x < d)


class WeekFrom(Kind):
    def __init__(self, base_day):
        self.base_day = base_day

    def base(self, d):
        r = d + (self.base_day - dow(d)) * DAY
        return r - 7 * DAY if r > d else r

    def next(self, d): return d + 7 * DAY
    def prev(self, d): return d - 7 * DAY
    def after(self, d, n): return d + 7 * n * DAY


def ymd(d):
    return d.strftime("%Y%m%d")


def parse_ymd(text):
    text = text.strip()
    return datetime.date(int(text[:4]), int(text[4:6]), int(text[6:8]))


def soft_coded_kinds(path):
    ini = configparser.ConfigParser(interpolation=None)
    ini.optionxform = str.lower
    ini.read(path)
    kinds = []
    for name, kind_type in ini["Series"].items():
        section = next(s for s in ini.sections() if s.lower() == name.lower())
        sec = ini[section]
        description = sec.get("description", section)
        kind_type = kind_type.upper()
        if kind_type == "DATELIST":
            dates = []
            i = 1
            while sec.get("date%d" % i, "").strip():
                dates.append(parse_ymd(sec["date%d" % i]))
                i += 1
            kinds.append((description, DateList(dates)))
        elif kind_type == "DELTALIST":
            dates = []
            i = 1
            while sec.get("date%d" % i, "").strip():
                running = parse_ymd(sec["date%d" % i])
                dates.append(running)
                deltas = sec.get("deltas%d" % i, sec.get("deltas", ""))
                for token in deltas.replace(",", " ").split():
                    running += int(token) * DAY
                    dates.append(running)
                i += 1
            kinds.append((description, DateList(dates)))
        elif kind_type == "ALTERNATEWEEK":
            kinds.append((description, WeekFrom(int(sec.get("baseday", "1")))))
    return kinds


def sample_dates():
    """Month starts, the 15th and 16th, month ends, leap days, and a stride."""
    dates = set()
    for year in range(2000, 2031):
        for month in range(1, 13):
            last = calendar.monthrange(year, month)[1]
            for day in (1, 15, 16, last):
                dates.add(datetime.date(year, month, day))
    d = datetime.date(2000, 1, 3)
    while d.year <= 2030:
        dates.add(d)
        d += 17 * DAY
    return sorted(dates)


def k_row(name, fy, kind, d):
    cells = ["K", name, fy, ymd(d), ymd(kind.base(d)), ymd(kind.next(d)), ymd(kind.prev(d))]
    cells += [ymd(kind.after(d, n)) for n in STEPS]
    return "\t".join(cells)


def s_row(name, fy, switch, kind, start, length, count):
    # A series starts at its start date unless the kind always uses the
    # period start; boundary j is boundary 0 moved by j * length periods.
    b0 = kind.base(start) if kind.always_use_base else start
    bounds = [b0] + [kind.after(b0, j * length) for j in range(1, count + 1)]
    cells = ["S", name, fy, switch, ymd(start), str(length), str(count)]
    for i in range(count):
        cells += [ymd(bounds[i]), ymd(bounds[i + 1] - DAY)]
    return "\t".join(cells)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    built_in = [("Day", "-", Day()), ("Week", "-", Week()), ("BiMonth", "-", BiMonth()),
                ("Month", "-", Month()), ("Quarter", "-", Quarter()), ("Year", "-", Year())]
    built_in += [("Fin. Year", str(m), FinYear(m)) for m in (1, 4, 7, 10)]
    for d in sample_dates():
        for name, fy, kind in built_in:
            print(k_row(name, fy, kind, d))

    soft = soft_coded_kinds(os.path.join(here, "scdates_sample.Ini"))
    d = datetime.date(2023, 10, 1)
    while d <= datetime.date(2025, 6, 30):
        for name, kind in soft:
            print(k_row(name, "-", kind, d))
        d += 3 * DAY

    rng = random.Random(2111)
    runs = built_in + [("BiMonth", "-", BiMonth(True))] + [(n, "-", k) for n, k in soft]
    for name, fy, kind in runs:
        switch = "1" if isinstance(kind, BiMonth) and kind.always_use_base else "0"
        soft_coded = any(name == n for n, _ in soft)
        for _ in range(60):
            if soft_coded:
                start = datetime.date(2023, 12, 1) + rng.randrange(0, 500) * DAY
            else:
                start = datetime.date(2000, 1, 1) + rng.randrange(0, 11000) * DAY
            print(s_row(name, fy, switch, kind, start, rng.choice([1, 2, 3, 5]), rng.randint(1, 6)))


if __name__ == "__main__":
    main()
