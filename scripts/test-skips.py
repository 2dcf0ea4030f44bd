#!/usr/bin/python3
"""Tells what a green test run did not test: the tests of a ctest run that
skipped, counted by the reason each gave.

    scripts/test-skips.py [--retry-of <junit file>] <junit file of the run> [<summary file>]

The junit file is ctest's --output-junit with every test's whole output
(--test-output-size-passed 0), as scripts/ctest-report.sh writes it. A
GoogleTest case skips with its reason after the "Skipped" line of GTEST_SKIP;
a whole CTest entry skips through its SKIP_RETURN_CODE, its output's last line
being the reason. The report goes to standard output and, when one is
named, is added to the summary file too. A run in which no test case ran
tested nothing, whatever the level of the skips: no test selected, every entry
skipped as a whole, or every GoogleTest case inside the entries that ran
skipped. The script says so and exits with status 1. A retry of the failed
entries of an earlier run (--retry-of) is reported with that run's entries
that it did not retry: the two make one run.
"""
import collections
import re
import sys
import xml.etree.ElementTree as ElementTree

SKIP_MARK = re.compile(r':\d+: Skipped$')
SKIPPED_CASE = re.compile(r'^\[  SKIPPED \] \S+ \(\d+ ms\)$')
STARTED_CASE = '[ RUN      ] '
GTEST_BANNER = '[==========] '
# GoogleTest's own status lines ("[       OK ]", "[----------]"); a reason
# may start with a bracket of its own.
GTEST_STATUS = re.compile(r'^\[[ A-Z=-]{10}\]')
NO_REASON = '(no reason given)'


def gtest_skips(output):
    """Reasons of the skipped cases in one GoogleTest program's output, one per case."""
    reasons = []
    reason, collecting = NO_REASON, None
    for line in output.splitlines():
        if line.startswith(STARTED_CASE):
            reason, collecting = NO_REASON, None
        elif SKIP_MARK.search(line):
            collecting = []
        elif SKIPPED_CASE.match(line):
            reasons.append(reason)
            reason, collecting = NO_REASON, None
        elif collecting is not None:
            if GTEST_STATUS.match(line):
                collecting = None
            elif line.strip():
                collecting.append(line.strip())
                reason = ' '.join(collecting)
    return reasons


def cases_run(output):
    """Test cases one CTest entry ran: the GoogleTest cases it started that did
    not skip, or the entry itself as one case when it is no GoogleTest program."""
    lines = output.splitlines()
    started = sum(1 for line in lines if line.startswith(STARTED_CASE))
    if started == 0 and not any(line.startswith(GTEST_BANNER) for line in lines):
        return 1
    return started - sum(1 for line in lines if SKIPPED_CASE.match(line))


def entries(junit, retry_of):
    """The run's CTest entries; with the run a retry, the earlier run's entries it did not retry too."""
    later = list(ElementTree.parse(junit).iter('testcase'))
    if retry_of is None:
        return later
    retried = set(case.get('name') for case in later)
    earlier = [case for case in ElementTree.parse(retry_of).iter('testcase') if case.get('name') not in retried]
    return earlier + later


def main():
    arguments = sys.argv[1:]
    retry_of = None
    if arguments[:1] == ['--retry-of'] and len(arguments) > 1:
        retry_of = arguments[1]
        arguments = arguments[2:]
    if len(arguments) not in (1, 2):
        sys.exit('usage: test-skips.py [--retry-of <junit file>] <junit file> [<summary file>]')
    counts = collections.Counter()
    ran = 0
    for case in entries(arguments[0], retry_of):
        output = case.findtext('system-out') or ''
        skipped = case.find('skipped')
        if skipped is not None:
            lines = [line.strip() for line in output.splitlines() if line.strip()]
            why = lines[-1] if lines else skipped.get('message', NO_REASON)
            counts['%s (the whole CTest entry): %s' % (case.get('name'), why)] += 1
            continue
        ran += cases_run(output)
        counts.update(gtest_skips(output))
    total = sum(counts.values())
    report = []
    if total > 0:
        report.append('%d test%s skipped:' % (total, '' if total == 1 else 's'))
        for why, count in sorted(counts.items(), key=lambda item: (-item[1], item[0])):
            report.append('  %5d  %s' % (count, why))
    if ran == 0:
        report.append('no test ran: the run tested nothing (a misspelled label, an empty list '
                      'of suites, or every test skipped?)')
    elif total == 0:
        report.append('no test skipped')
    text = '\n'.join(report) + '\n'
    sys.stdout.write(text)
    if len(arguments) == 2:
        with open(arguments[1], 'a', encoding='utf-8') as out:
            out.write(text)
    if ran == 0:
        sys.exit(1)


if __name__ == '__main__':
    main()
