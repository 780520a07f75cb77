#!/usr/bin/python3
"""Writes rows given as a JSON array (argument 2) to a CSV file with Python's csv module.

Usage: write_csv.py <file> <json rows>
"""
import csv
import json
import sys

with open(sys.argv[1], "w", newline="", encoding="utf-8") as f:
    csv.writer(f, lineterminator="\n").writerows(json.loads(sys.argv[2]))
