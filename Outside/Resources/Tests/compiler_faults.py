#!/usr/bin/python3
"""Faulty resource scripts: the compiler fails with the script's line and the fault."""
import os
import subprocess
import sys
import tempfile

CASES = [
    ('101 BITMAP "missing.bmp"\n', "missing.bmp not found"),
    ('101 BITMAP "data.bin"\n', "not a BMP file"),
    ('101 ICON "data.bin"\n', "not an icon file"),
    ('70000 RCDATA "data.bin"\n', "out of range"),
    ('1 RCDATA "data.bin"\n1 RCDATA "data.bin"\n', "defined twice"),
    ('STRINGTABLE\nBEGIN\n  1 "a"\n  1 "b"\nEND\n', "string 1 is defined twice"),
    ('STRINGTABLE\nBEGIN\n  1 "a"\n', "ends too early"),
    ('#include "x.h"\n', "only #define"),
    ('5 DIALOGEX 0, 0, 10, 10\nBEGIN\n  SLIDER 1, 0, 0, 1, 1\nEND\n', "SLIDER is not a dialog control"),
    ('104 TOOLBAR 16, 15\nBEGIN\n  BUTTON 240\n  LABEL 2\nEND\n', "BUTTON or SEPARATOR expected"),
    ('104 TOOLBAR 0, 15\nBEGIN\nEND\n', "1 to 256 pixels"),
    ('104 TOOLBAR 16, 15\nBEGIN\n  BUTTON 70000\nEND\n', "toolbar command 70000 is out of range"),
    ('104 TOOLBAR 16, 15\nBEGIN\n  BUTTON 240\n', "ends too early"),
    ('101 RT_RIBBON_XML "data.bin"\n', "the ribbon is not well-formed XML"),
    ('101 RT_RIBBON_XML "plain.xml"\n', "must start with <AFX_RIBBON>"),
]

# Ribbon markup (the UIFILE statement compiles it): each case is the markup file's text.
COMMANDS = '<Application.Commands><Command Name="cmdTab" Id="2"/><Command Name="cmdGo" Id="3"/></Application.Commands>'
RIBBON_CASES = [
    ("<Application>", "not well-formed XML"),
    ("<Ribbon/>", "must start with <Application>"),
    ("<Application>" + COMMANDS + "</Application>", "has no <Application.Views><Ribbon>"),
    ('<Application><Application.Commands><Command Name="a" Id="x"/></Application.Commands></Application>',
     "the Id of a is not a number"),
    ('<Application><Application.Commands><Command Name="a" Id="4"/><Command Name="b" Id="4"/>'
     "</Application.Commands></Application>", "Id out of range or used twice"),
    ("<Application>" + COMMANDS + '<Application.Views><Ribbon><Ribbon.Tabs><Tab CommandName="cmdNone"/>'
     "</Ribbon.Tabs></Ribbon></Application.Views></Application>", "names the unknown command cmdNone"),
    ("<Application>" + COMMANDS + '<Application.Views><Ribbon><Ribbon.Tabs><Tab CommandName="cmdTab">'
     '<Button CommandName="cmdGo"/></Tab></Ribbon.Tabs></Ribbon></Application.Views></Application>',
     "<Button> cannot stand in <Tab>"),
    ("<Application>" + COMMANDS + '<Application.Views><Ribbon><Ribbon.Tabs><Tab CommandName="cmdTab"><Group>'
     '<Button CommandName="cmdGo" Size="Huge"/></Group></Tab></Ribbon.Tabs></Ribbon></Application.Views>'
     "</Application>", "Size of <Button> must be Large or Small"),
    ("<Application>" + COMMANDS + '<Application.Views><Ribbon><Ribbon.ApplicationMenu><ApplicationMenu>'
     '<ApplicationMenu.RecentItems><RecentItems CommandName="cmdTab"/><RecentItems CommandName="cmdGo"/>'
     "</ApplicationMenu.RecentItems></ApplicationMenu></Ribbon.ApplicationMenu></Ribbon></Application.Views>"
     "</Application>", "holds one <RecentItems>"),
    ('<Application><Application.Commands><Command Name="a" Id="4"><Command.LargeImages><Image Source="none.png"/>'
     "</Command.LargeImages></Command></Application.Commands></Application>", "none.png not found"),
]

failures = 0
with tempfile.TemporaryDirectory() as folder:
    with open(os.path.join(folder, "data.bin"), "wb") as f:
        f.write(b"plain bytes")
    with open(os.path.join(folder, "plain.xml"), "w", encoding="utf-8") as f:
        f.write("<RIBBON_BAR/>")
    for number, (markup, expected) in enumerate(RIBBON_CASES):
        with open(os.path.join(folder, f"ribbon{number}.xml"), "w", encoding="utf-8") as f:
            f.write(markup)
        CASES.append((f'APPLICATION_RIBBON UIFILE "ribbon{number}.xml"\n', expected))
    for number, (script, expected) in enumerate(CASES):
        path = os.path.join(folder, f"case{number}.rc")
        with open(path, "w", encoding="utf-8") as f:
            f.write(script)
        run = subprocess.run([sys.executable, sys.argv[1], path, os.path.join(folder, "out.cpp")],
                             capture_output=True, text=True)
        if run.returncode != 1 or expected not in run.stderr or f"case{number}.rc:" not in run.stderr:
            print(f"case {number}: expected failure with '{expected}', got {run.returncode}: {run.stderr}")
            failures += 1
sys.exit(1 if failures else 0)
