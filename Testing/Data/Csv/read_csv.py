#!/usr/bin/python3
"""Reads a CSV file with Python's csv module and prints its rows as one JSON array.

Usage: read_csv.py <file> <separator>
"""
import csv
import json
import sys

with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f, delimiter=sys.argv[2], strict=True))
print(json.dumps(rows))
