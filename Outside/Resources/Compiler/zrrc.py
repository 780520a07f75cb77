#!/usr/bin/python3
"""The resource compiler: reads a resource script and writes a C++ source that puts the
compiled resources into the module it is linked into (an ELF note named "ZRRS").

Script statements (one per line or block, // and /* */ comments, #define NAME value):
  <name> BITMAP "file.bmp"        a bitmap (the file without its 14-byte file header)
  <name> ICON "file.ico"          an icon group and one icon resource per image
  <name> <TYPE> "file"            the file's bytes under a custom type (a word or number);
                                  RCDATA is the standard data type
  <name> UIFILE "ribbon.xml"      ribbon markup, compiled (see compile_ribbon)
  PICTURES "program"              the program's command pictures, which the build converts
                                  from the icon theme (Icons/CommandIcons.table): files not
                                  found beside the script are looked up among them, and
                                  every command of a later UIFILE takes its pictures there
  <name> RT_RIBBON_XML "file.xml"  an application-framework ribbon: its markup, checked
                                  to be well-formed with the root <AFX_RIBBON>
  <name> TOOLBAR cx, cy BEGIN BUTTON <id> | SEPARATOR ... END
                                  a toolbar: its button size and command ids (0: a separator)
  STRINGTABLE BEGIN <id> "text" ... END
  <name> VERSIONINFO FILEVERSION a, b, c, d [PRODUCTVERSION a, b, c, d] [FILEFLAGSMASK n]
         [FILEFLAGS n] [FILEOS n] [FILETYPE n] [FILESUBTYPE n]
  BEGIN BLOCK "key" BEGIN ... END | VALUE "key", "text" | VALUE "key", n [, n...] ... END
                                  the version block (VS_VERSIONINFO with VS_FIXEDFILEINFO)
  <name> DIALOGEX x, y, cx, cy [STYLE s] [EXSTYLE s] [CAPTION "t"] [FONT size, "face"]
  BEGIN <controls> END
    controls: LTEXT|CTEXT|RTEXT|EDITTEXT|PUSHBUTTON|DEFPUSHBUTTON|GROUPBOX|AUTOCHECKBOX
              |AUTORADIOBUTTON|LISTBOX|COMBOBOX ["text",] id, x, y, cx, cy [, style [, exstyle]]
              CONTROL "text", id, "Class", style, x, y, cx, cy [, exstyle]
Names are numbers (1-65535) or words; numbers may be written as A | B of numbers and
defined names. Files are found beside the script.

Usage: zrrc.py <script.rc> <out.cpp> [--blob <out.res>] [--depfile <out.d>] [--pictures <folder>]
              [-DNAME=value...]
--pictures names the folder that holds one folder of pictures per program.
A -D definition is read as a #define before the script's own.
"""

import os
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree

RT = {"BITMAP": 2, "ICON": 3, "DIALOG": 5, "STRING": 6, "RCDATA": 10, "GROUP_ICON": 14, "VERSION": 16,
      "TOOLBAR": 241}
WS_CHILD, WS_VISIBLE, WS_TABSTOP, WS_GROUP, WS_BORDER, WS_VSCROLL = (0x40000000, 0x10000000, 0x00010000,
                                                                   0x00020000, 0x00800000, 0x00200000)
CLASS_ATOMS = {"BUTTON": 0x80, "EDIT": 0x81, "STATIC": 0x82, "LISTBOX": 0x83, "SCROLLBAR": 0x84, "COMBOBOX": 0x85}
# keyword: (class, default style, has text)
CONTROLS = {
    "LTEXT": ("STATIC", WS_CHILD | WS_VISIBLE | WS_GROUP | 0x0, True),
    "CTEXT": ("STATIC", WS_CHILD | WS_VISIBLE | WS_GROUP | 0x1, True),
    "RTEXT": ("STATIC", WS_CHILD | WS_VISIBLE | WS_GROUP | 0x2, True),
    "EDITTEXT": ("EDIT", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, False),
    "PUSHBUTTON": ("BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x0, True),
    "DEFPUSHBUTTON": ("BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x1, True),
    "GROUPBOX": ("BUTTON", WS_CHILD | WS_VISIBLE | 0x7, True),
    "AUTOCHECKBOX": ("BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x3, True),
    "AUTORADIOBUTTON": ("BUTTON", WS_CHILD | WS_VISIBLE | 0x9, True),
    "LISTBOX": ("LISTBOX", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | 0x1, False),
    "COMBOBOX": ("COMBOBOX", WS_CHILD | WS_VISIBLE | WS_TABSTOP, False),
}
DS_SETFONT = 0x40
MAX_FILE = 64 * 1024 * 1024


class ScriptError(Exception):
    pass


TOKEN = re.compile(r'\s+|//[^\n]*|/\*.*?\*/|"(?:[^"\\\n]|\\.|"")*"|[A-Za-z_][A-Za-z0-9_]*|0[xX][0-9A-Fa-f]+|-?\d+|[,|{}]|.',
                   re.S)


def tokenize(text, path):
    tokens, line = [], 1
    for match in TOKEN.finditer(text):
        value = match.group(0)
        if not value.isspace() and not value.startswith("//") and not value.startswith("/*"):
            tokens.append((value, line))
        line += value.count("\n")
    return tokens


def unquote(token, where):
    if not (len(token) >= 2 and token[0] == '"' and token[-1] == '"'):
        raise ScriptError(f"{where}: a quoted text was expected, not {token}")
    body, out, i = token[1:-1], [], 0
    escapes = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "0": "\0"}
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            out.append(escapes.get(body[i + 1], body[i + 1]))
            i += 2
        elif c == '"' and i + 1 < len(body) and body[i + 1] == '"':
            out.append('"')
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


class Parser:
    def __init__(self, path, defines=None, pictures_root=None):
        self.path = path
        self.pictures_root = pictures_root
        self.pictures = None  # (folder, names of the files the icon table made)
        self.folder = os.path.dirname(os.path.abspath(path))
        with open(path, encoding="utf-8-sig") as f:
            text = f.read()
        self.defines = dict(defines or {})
        kept = []
        for number, line in enumerate(text.split("\n"), 1):
            m = re.match(r"\s*#\s*define\s+([A-Za-z_]\w*)\s+(.+?)\s*$", line)
            if m:
                self.defines[m.group(1)] = m.group(2)
                kept.append("")
            elif re.match(r"\s*#", line):
                raise ScriptError(f"{path}:{number}: only #define is understood")
            else:
                kept.append(line)
        self.tokens = tokenize("\n".join(kept), path)
        self.at = 0
        self.files = []

    def where(self):
        line = self.tokens[min(self.at, len(self.tokens) - 1)][1] if self.tokens else 1
        return f"{self.path}:{line}"

    def peek(self):
        return self.tokens[self.at][0] if self.at < len(self.tokens) else None

    def take(self):
        if self.at >= len(self.tokens):
            raise ScriptError(f"{self.where()}: the script ends too early")
        self.at += 1
        return self.tokens[self.at - 1][0]

    def expect(self, *values):
        token = self.take()
        if token.upper() not in values:
            raise ScriptError(f"{self.where()}: {' or '.join(values)} expected, not {token}")

    def comma(self):
        if self.peek() == ",":
            self.take()

    def atom(self, token):
        depth = 0
        while token in self.defines and depth < 16:
            token, depth = self.defines[token], depth + 1
        try:
            return int(token, 0)
        except ValueError:
            raise ScriptError(f"{self.where()}: {token} is not a number") from None

    def number(self):
        value = self.atom(self.take())
        while self.peek() == "|":
            self.take()
            value |= self.atom(self.take())
        return value

    def key(self, token):
        """A name or type: a number or a word (kept as upper case text)."""
        resolved, depth = token, 0
        while resolved in self.defines and depth < 16:
            resolved, depth = self.defines[resolved], depth + 1
        if re.fullmatch(r"0[xX][0-9A-Fa-f]+|\d+", resolved):
            value = int(resolved, 0)
            if not 1 <= value <= 0xFFFF:
                raise ScriptError(f"{self.where()}: resource number {value} is out of range")
            return value
        if token.startswith('"'):
            return unquote(token, self.where()).upper()
        if not re.fullmatch(r"[A-Za-z_]\w*", token):
            raise ScriptError(f"{self.where()}: {token} is not a resource name")
        return token.upper()

    def use_pictures(self, program):
        if self.pictures_root is None:
            raise ScriptError(f"{self.where()}: PICTURES needs the build's pictures (--pictures)")
        if not re.fullmatch(r"[A-Za-z0-9_.-]+", program) or program.startswith("."):
            raise ScriptError(f"{self.where()}: {program} is not a program's name")
        folder = os.path.join(self.pictures_root, program)
        try:
            with open(os.path.join(folder, "sources.txt"), encoding="utf-8") as f:
                names = {line.split("\t", 1)[0] for line in f if line.strip() and not line.startswith("#")}
        except OSError:
            raise ScriptError(f"{self.where()}: the pictures of {program} are not made ({folder})") from None
        self.pictures = (folder, names)

    def picture(self, name):
        """A file the icon table made, or None."""
        if self.pictures is None or name not in self.pictures[1]:
            return None
        return self.read_file('"' + name + '"')

    def read_file(self, token):
        name = unquote(token, self.where())
        path = os.path.join(self.folder, name)
        if not os.path.isfile(path) and self.pictures is not None and os.path.basename(name) == name:
            path = os.path.join(self.pictures[0], name)
        if not os.path.isfile(path):
            raise ScriptError(f"{self.where()}: {name} not found")
        if os.path.getsize(path) > MAX_FILE:
            raise ScriptError(f"{self.where()}: {name} is larger than {MAX_FILE} bytes")
        self.files.append(path)
        with open(path, "rb") as f:
            return f.read()


def compile_script(parser):
    resources = []  # (type, name, bytes)
    strings = {}
    next_icon = [1]

    def add(rtype, name, data):
        if any(t == rtype and n == name for t, n, _ in resources):
            raise ScriptError(f"{parser.where()}: resource {name} of type {rtype} is defined twice")
        resources.append((rtype, name, bytes(data)))

    while parser.peek() is not None:
        first = parser.take()
        if first.upper() == "PICTURES":
            parser.use_pictures(unquote(parser.take(), parser.where()))
            continue
        if first.upper() == "STRINGTABLE":
            parser.expect("BEGIN", "{")
            while parser.peek() is not None and parser.peek().upper() not in ("END", "}"):
                sid = parser.number()
                parser.comma()
                if not 0 <= sid <= 0xFFFF:
                    raise ScriptError(f"{parser.where()}: string number {sid} is out of range")
                if sid in strings:
                    raise ScriptError(f"{parser.where()}: string {sid} is defined twice")
                strings[sid] = unquote(parser.take(), parser.where())
            parser.expect("END", "}")
            continue
        name = parser.key(first)
        kind = parser.take()
        upper = kind.upper()
        if upper == "BITMAP":
            data = parser.read_file(parser.take())
            if len(data) < 14 + 12 or data[:2] != b"BM":
                raise ScriptError(f"{parser.where()}: not a BMP file")
            add(RT["BITMAP"], name, data[14:])
        elif upper == "ICON":
            data = parser.read_file(parser.take())
            if len(data) < 6:
                raise ScriptError(f"{parser.where()}: not an icon file")
            reserved, itype, count = struct.unpack_from("<HHH", data, 0)
            if reserved != 0 or itype != 1 or count == 0 or len(data) < 6 + 16 * count:
                raise ScriptError(f"{parser.where()}: not an icon file")
            group = struct.pack("<HHH", 0, 1, count)
            for i in range(count):
                w, h, colors, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
                if offset + size > len(data):
                    raise ScriptError(f"{parser.where()}: image {i} of the icon lies beyond its end")
                icon_id = next_icon[0]
                next_icon[0] += 1
                add(RT["ICON"], icon_id, data[offset:offset + size])
                group += struct.pack("<BBBBHHIH", w, h, colors, 0, planes, bits, size, icon_id)
            add(RT["GROUP_ICON"], name, group)
        elif upper in ("DIALOG", "DIALOGEX"):
            add(RT["DIALOG"], name, compile_dialog(parser))
        elif upper == "TOOLBAR":
            add(RT["TOOLBAR"], name, compile_toolbar(parser))
        elif upper == "VERSIONINFO":
            add(RT["VERSION"], name, compile_version(parser))
        elif upper == "RT_RIBBON_XML":
            data = parser.read_file(parser.take())
            try:
                root = ElementTree.fromstring(data)
            except ElementTree.ParseError as e:
                raise ScriptError(f"{parser.where()}: the ribbon is not well-formed XML: {e}") from None
            if root.tag != "AFX_RIBBON":
                raise ScriptError(f"{parser.where()}: the ribbon must start with <AFX_RIBBON>, not <{root.tag}>")
            add("RT_RIBBON_XML", name, data)
        elif upper == "UIFILE" and parser.peek() is not None and parser.peek().lower().endswith('.xml"'):
            add("UIFILE", name, compile_ribbon(parser, parser.read_file(parser.take())))
        else:
            rtype = RT["RCDATA"] if upper == "RCDATA" else parser.key(kind)
            add(rtype, name, parser.read_file(parser.take()))
    for block in sorted({sid >> 4 for sid in strings}):
        data = b""
        for i in range(16):
            text = strings.get(block * 16 + i, "").encode("utf-16-le")
            data += struct.pack("<H", len(text) // 2) + text
        add(RT["STRING"], block + 1, data)
    return resources


# Ribbon markup: the elements of the platform's ribbon markup that the programs use.
#   <Application>
#     <Application.Commands>
#       <Command Name="cmdOpen" Id="101" LabelTitle="Open" TooltipTitle="...">
#         <Command.LargeImages><Image Source="open32.png"/></Command.LargeImages>
#         <Command.SmallImages><Image Source="open16.png"/></Command.SmallImages>
#       </Command>
#     </Application.Commands>
#     <Application.Views><Ribbon>
#       <Ribbon.ApplicationMenu><ApplicationMenu CommandName="..">
#         <ApplicationMenu.RecentItems><RecentItems CommandName=".."/></ApplicationMenu.RecentItems>
#         <MenuGroup> buttons </MenuGroup>
#       </ApplicationMenu></Ribbon.ApplicationMenu>
#       <Ribbon.Tabs><Tab CommandName=".."><Group CommandName=".."> controls </Group></Tab></Ribbon.Tabs>
#       <Ribbon.ContextualTabs><TabGroup CommandName=".."> tabs </TabGroup></Ribbon.ContextualTabs>
#     </Ribbon></Application.Views>
#   </Application>
# Controls: Button and ToggleButton (Size="Large" or "Small"), CheckBox, Spinner, ComboBox,
# DropDownGallery, DropDownColorPicker.
# Compiled form (little-endian): "ZRUI", version 1; the commands (count, then id, label,
# tooltip, large image, small image: texts as a count of UTF-16 units and the units,
# images as a byte count and the file's bytes); the nodes in document order (count, then
# kind byte, size byte, parent index or 0xFFFF, command id); then, when the pictures come
# from the icon table, "ZR2X" and the pictures of twice the size for higher DPI (count, then
# id, large image, small image).
# Under PICTURES, a command without images of its own takes the icon table's: every command
# of a control (all but tabs, groups and menu groups) must have a row there.
RIBBON_KINDS = {"ApplicationMenu": 1, "MenuGroup": 2, "Tab": 3, "Group": 4, "Button": 5, "ToggleButton": 6,
                "CheckBox": 7, "Spinner": 8, "ComboBox": 9, "DropDownGallery": 10, "DropDownColorPicker": 11,
                "TabGroup": 12, "RecentItems": 13}
RIBBON_CHILDREN = {"ApplicationMenu": ("MenuGroup", "RecentItems"), "MenuGroup": ("Button", "ToggleButton", "CheckBox"),
                   "TabGroup": ("Tab",), "Tab": ("Group",),
                   "Group": ("Button", "ToggleButton", "CheckBox", "Spinner", "ComboBox", "DropDownGallery",
                             "DropDownColorPicker")}
RIBBON_SIZES = {"Large": 0, "Small": 2}


def compile_ribbon(parser, data):
    where = parser.where()
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as e:
        raise ScriptError(f"{where}: the ribbon markup is not well-formed XML: {e}") from None
    if root.tag != "Application":
        raise ScriptError(f"{where}: the ribbon markup must start with <Application>, not <{root.tag}>")

    def text(value):
        encoded = value.encode("utf-16-le")
        return struct.pack("<I", len(encoded) // 2) + encoded

    def sized(payload):
        return struct.pack("<I", 0) if payload is None else struct.pack("<I", len(payload)) + payload

    def image(command, tag):
        holder = command.find(tag)
        if holder is None:
            if parser.pictures is not None:
                size = "32" if tag == "Command.LargeImages" else "16"
                return sized(parser.picture(f"{command.get('Name')}.{size}.png"))
            return struct.pack("<I", 0)
        found = holder.find("Image")
        if found is None or not found.get("Source"):
            raise ScriptError(f"{where}: {tag} of {command.get('Name')} needs <Image Source=...>")
        payload = parser.read_file('"' + found.get("Source") + '"')
        return struct.pack("<I", len(payload)) + payload

    ids, commands = {}, b""
    count = 0
    # Commands that a control shows: each needs a picture when they come from the table.
    shown = {element.get("CommandName") for element in root.iter()
             if element.tag in RIBBON_KINDS
             and element.tag not in ("Tab", "TabGroup", "Group", "MenuGroup", "RecentItems")}
    twice = []
    for holder in root.findall("Application.Commands"):
        for command in holder:
            if command.tag != "Command":
                raise ScriptError(f"{where}: <{command.tag}> is not a ribbon command")
            name, number = command.get("Name"), command.get("Id")
            if not name or number is None:
                raise ScriptError(f"{where}: every ribbon command needs a Name and an Id")
            try:
                value = int(number, 0)
            except ValueError:
                raise ScriptError(f"{where}: the Id of {name} is not a number") from None
            if not 1 <= value <= 0xFFFF or name in ids or value in ids.values():
                raise ScriptError(f"{where}: command {name} has an Id out of range or used twice")
            ids[name] = value
            if parser.pictures is not None:
                own = command.find("Command.LargeImages") is not None or command.find("Command.SmallImages") is not None
                if not own and name in shown and f"{name}.32.png" not in parser.pictures[1]:
                    raise ScriptError(f"{where}: the command {name} has no picture in the icon table")
                large, small = parser.picture(f"{name}.32@2x.png"), parser.picture(f"{name}.16@2x.png")
                if not own and (large is not None or small is not None):
                    twice.append(struct.pack("<I", value) + sized(large) + sized(small))
            commands += struct.pack("<I", value) + text(command.get("LabelTitle", "")) + text(
                command.get("TooltipTitle", "")) + image(command, "Command.LargeImages") + image(
                    command, "Command.SmallImages")
            count += 1
    out = b"ZRUI" + struct.pack("<I", 1) + struct.pack("<I", count) + commands

    nodes = []

    def command_of(element):
        name = element.get("CommandName")
        if name is None:
            return 0
        if name not in ids:
            raise ScriptError(f"{where}: <{element.tag}> names the unknown command {name}")
        return ids[name]

    def visit(element, parent):
        kind = RIBBON_KINDS[element.tag]
        size = RIBBON_SIZES.get(element.get("Size", "Large"))
        if size is None:
            raise ScriptError(f"{where}: Size of <{element.tag}> must be Large or Small")
        index = len(nodes)
        nodes.append(struct.pack("<BBHI", kind, size, 0xFFFF if parent is None else parent, command_of(element)))
        children = []
        for child in element:
            # The recent items stand in a property element of the application menu.
            if element.tag == "ApplicationMenu" and child.tag == "ApplicationMenu.RecentItems":
                if len(child) != 1 or child[0].tag != "RecentItems":
                    raise ScriptError(f"{where}: <ApplicationMenu.RecentItems> holds one <RecentItems>")
                children.append(child[0])
            else:
                children.append(child)
        for child in children:
            if child.tag not in RIBBON_CHILDREN.get(element.tag, ()):
                raise ScriptError(f"{where}: <{child.tag}> cannot stand in <{element.tag}>")
            visit(child, index)

    views = root.find("Application.Views")
    ribbon = views.find("Ribbon") if views is not None else None
    if ribbon is None:
        raise ScriptError(f"{where}: the ribbon markup has no <Application.Views><Ribbon>")
    for section in ribbon:
        wanted = {"Ribbon.ApplicationMenu": "ApplicationMenu", "Ribbon.Tabs": "Tab",
                  "Ribbon.ContextualTabs": "TabGroup"}.get(section.tag)
        if wanted is None:
            raise ScriptError(f"{where}: <{section.tag}> is not a part of the ribbon")
        for element in section:
            if element.tag != wanted:
                raise ScriptError(f"{where}: <{element.tag}> cannot stand in <{section.tag}>")
            visit(element, None)
    if len(nodes) >= 0xFFFF:
        raise ScriptError(f"{where}: the ribbon markup has too many elements")
    out += struct.pack("<I", len(nodes)) + b"".join(nodes)
    if twice:
        out += b"ZR2X" + struct.pack("<I", len(twice)) + b"".join(twice)
    return out


# Compiled toolbar (little-endian words): version 1, button width, button height, count,
# then one command id per item, 0 for a separator.
def compile_toolbar(parser):
    width = parser.number()
    parser.comma()
    height = parser.number()
    if not (1 <= width <= 256 and 1 <= height <= 256):
        raise ScriptError(f"{parser.where()}: toolbar buttons must be 1 to 256 pixels wide and high")
    parser.expect("BEGIN", "{")
    items = []
    while parser.peek() is not None and parser.peek().upper() not in ("END", "}"):
        word = parser.take().upper()
        if word == "SEPARATOR":
            items.append(0)
        elif word == "BUTTON":
            command = parser.number()
            if not 1 <= command <= 0xFFFF:
                raise ScriptError(f"{parser.where()}: toolbar command {command} is out of range")
            items.append(command)
        else:
            raise ScriptError(f"{parser.where()}: BUTTON or SEPARATOR expected in a toolbar, not {word}")
    parser.expect("END", "}")
    return struct.pack("<HHHH", 1, width, height, len(items)) + b"".join(struct.pack("<H", i) for i in items)


VERSION_FIELDS = ("FILEFLAGSMASK", "FILEFLAGS", "FILEOS", "FILETYPE", "FILESUBTYPE")


def version_node(key, value, is_text, children=b""):
    """One node: u16 length, u16 value length, u16 type, key, padding, value, padding, children."""
    head = struct.pack("<HHH", 0, 0, 1 if is_text else 0) + key.encode("utf-16-le") + b"\0\0"
    head += b"\0" * (-len(head) % 4)
    body = head + value
    if children:
        body += b"\0" * (-len(body) % 4) + children
    value_length = len(value) // 2 if is_text else len(value)
    if len(body) > 0xFFFF:
        raise ScriptError("the version block is larger than 65535 bytes")
    return struct.pack("<HH", len(body), value_length) + body[4:]


def compile_version_block(parser):
    parser.expect("BEGIN", "{")
    out = b""
    while parser.peek() is not None and parser.peek().upper() not in ("END", "}"):
        statement = parser.take().upper()
        key = unquote(parser.take(), parser.where())
        if statement == "BLOCK":
            out += b"\0" * (-len(out) % 4) + version_node(key, b"", True, compile_version_block(parser))
        elif statement == "VALUE":
            parser.comma()
            token = parser.peek()
            if token is not None and token.startswith('"'):
                text = unquote(parser.take(), parser.where())
                value, is_text = text.encode("utf-16-le") + b"\0\0", True
            else:
                words = [parser.number()]
                while parser.peek() == ",":
                    parser.take()
                    words.append(parser.number())
                if any(not 0 <= w <= 0xFFFF for w in words):
                    raise ScriptError(f"{parser.where()}: a version value word is out of range")
                value, is_text = struct.pack(f"<{len(words)}H", *words), False
            out += b"\0" * (-len(out) % 4) + version_node(key, value, is_text)
        else:
            raise ScriptError(f"{parser.where()}: BLOCK or VALUE expected, not {statement}")
    parser.expect("END", "}")
    return out


def compile_version(parser):
    fixed = {"FILEVERSION": (0, 0, 0, 0), "PRODUCTVERSION": None, "FILEFLAGSMASK": 0x3F, "FILEFLAGS": 0,
             "FILEOS": 0x40004, "FILETYPE": 1, "FILESUBTYPE": 0}
    while parser.peek() is not None and parser.peek().upper() not in ("BEGIN", "{"):
        field = parser.take().upper()
        if field in ("FILEVERSION", "PRODUCTVERSION"):
            parts = [parser.number()]
            while parser.peek() == ",":
                parser.take()
                parts.append(parser.number())
            if len(parts) > 4 or any(not 0 <= p <= 0xFFFF for p in parts):
                raise ScriptError(f"{parser.where()}: {field} takes up to four numbers from 0 to 65535")
            fixed[field] = tuple(parts + [0] * (4 - len(parts)))
        elif field in VERSION_FIELDS:
            fixed[field] = parser.number()
        else:
            raise ScriptError(f"{parser.where()}: {field} is no VERSIONINFO field")
    file_version = fixed["FILEVERSION"]
    product_version = fixed["PRODUCTVERSION"] or file_version
    info = struct.pack("<13I", 0xFEEF04BD, 0x00010000,
                       (file_version[0] << 16) | file_version[1], (file_version[2] << 16) | file_version[3],
                       (product_version[0] << 16) | product_version[1],
                       (product_version[2] << 16) | product_version[3],
                       fixed["FILEFLAGSMASK"], fixed["FILEFLAGS"], fixed["FILEOS"], fixed["FILETYPE"],
                       fixed["FILESUBTYPE"], 0, 0)
    children = compile_version_block(parser)
    return version_node("VS_VERSION_INFO", info, False, children)


def sz_or_ord(value):
    if isinstance(value, int):
        return struct.pack("<HH", 0xFFFF, value)
    return value.encode("utf-16-le") + b"\0\0"


def rectangle(parser):
    values = []
    for i in range(4):
        values.append(parser.number())
        if i < 3:
            parser.comma()
    return values


def compile_dialog(parser):
    x, y, cx, cy = rectangle(parser)
    style, exstyle, caption, font = 0x80C80880, 0, "", None
    while parser.peek() is not None and parser.peek().upper() not in ("BEGIN", "{"):
        word = parser.take().upper()
        if word == "STYLE":
            style = parser.number()
        elif word == "EXSTYLE":
            exstyle = parser.number()
        elif word == "CAPTION":
            caption = unquote(parser.take(), parser.where())
        elif word == "FONT":
            size = parser.number()
            parser.comma()
            font = (size, unquote(parser.take(), parser.where()))
            while parser.peek() == ",":  # weight, italic, charset
                parser.take()
                parser.number()
        else:
            raise ScriptError(f"{parser.where()}: {word} is not a dialog statement")
    parser.expect("BEGIN", "{")
    items = []
    while parser.peek() is not None and parser.peek().upper() not in ("END", "}"):
        keyword = parser.take().upper()
        text = ""
        if keyword == "CONTROL":
            text = unquote(parser.take(), parser.where())
            parser.comma()
            cid = parser.number()
            parser.comma()
            cls = parser.take()
            cls = unquote(cls, parser.where()) if cls.startswith('"') else cls
            parser.comma()
            cstyle = parser.number() | WS_CHILD
            parser.comma()
            rect = rectangle(parser)
            cex = 0
            if parser.peek() == ",":
                parser.take()
                cex = parser.number()
        elif keyword in CONTROLS:
            cls, cstyle, has_text = CONTROLS[keyword]
            if has_text:
                text = unquote(parser.take(), parser.where())
                parser.comma()
            cid = parser.number()
            parser.comma()
            rect = rectangle(parser)
            cex = 0
            if parser.peek() == ",":
                parser.take()
                cstyle |= parser.number()
                if parser.peek() == ",":
                    parser.take()
                    cex = parser.number()
        else:
            raise ScriptError(f"{parser.where()}: {keyword} is not a dialog control")
        cls_value = CLASS_ATOMS.get(cls.upper(), cls)
        items.append((cex, cstyle, rect, cid, cls_value, text))
    parser.expect("END", "}")
    if font is not None:
        style |= DS_SETFONT
    out = struct.pack("<HHIIIHhhhh", 1, 0xFFFF, 0, exstyle, style, len(items), x, y, cx, cy)
    out += b"\0\0" + b"\0\0" + caption.encode("utf-16-le") + b"\0\0"
    if font is not None:
        out += struct.pack("<HHBB", font[0], 400, 0, 1) + font[1].encode("utf-16-le") + b"\0\0"
    for cex, cstyle, rect, cid, cls_value, text in items:
        out += b"\0" * (-len(out) % 4)
        out += struct.pack("<IIIhhhhI", 0, cex, cstyle & 0xFFFFFFFF, *rect, cid & 0xFFFFFFFF)
        out += sz_or_ord(cls_value) + text.encode("utf-16-le") + b"\0\0" + struct.pack("<H", 0)
    return out


def directory(resources):
    """The compiled directory (see ResourceDirectory.h)."""
    texts = {}
    header = b"ZRRS" + struct.pack("<II", 1, len(resources))
    table_end = len(header) + 16 * len(resources)
    area = bytearray()

    def text_offset(value):
        if value not in texts:
            encoded = value.encode("utf-16-le")
            texts[value] = table_end + len(area)
            area.extend(struct.pack("<H", len(encoded) // 2) + encoded)
            area.extend(b"\0" * (-len(area) % 4))
        return 0x80000000 | texts[value]

    for rtype, name, _ in resources:
        for value in (rtype, name):
            if isinstance(value, str):
                text_offset(value)
    entries = bytearray()
    data = bytearray()
    data_start = table_end + len(area)
    for rtype, name, payload in resources:
        t = rtype if isinstance(rtype, int) else text_offset(rtype)
        n = name if isinstance(name, int) else text_offset(name)
        entries += struct.pack("<IIII", t, n, data_start + len(data), len(payload))
        data += payload + b"\0" * (-len(payload) % 4)
    return bytes(header + entries + area + data)


def write_source(blob, script, path):
    padded = blob + b"\0" * (-len(blob) % 4)
    lines = []
    for i in range(0, len(padded), 24):
        lines.append("        " + ",".join(str(b) for b in padded[i:i + 24]) + ",")
    source = f"""// Compiled from {os.path.basename(script)} by the resource compiler; do not edit.
#include <cstdint>

namespace {{
struct alignas(4) ResourceNote {{
    std::uint32_t NameSize, DescriptorSize, Type;
    char Name[8];
    unsigned char Descriptor[{len(padded)}];
}};
}} // namespace

__attribute__((section(".note.zr.resources"), used)) static const ResourceNote resourceNote = {{
    5, {len(blob)}, 1, "ZRRS",
    {{
{chr(10).join(lines)}
    }}}};
"""
    with open(path, "w", encoding="utf-8") as f:
        f.write(source)


def main(argv):
    args, blob_path, depfile, defines, pictures = [], None, None, {}, None
    i = 1
    while i < len(argv):
        if argv[i].startswith("-D") and "=" in argv[i] and re.fullmatch(r"[A-Za-z_]\w*", argv[i][2:].split("=")[0]):
            name, value = argv[i][2:].split("=", 1)
            defines[name], i = value, i + 1
        elif argv[i] == "--blob" and i + 1 < len(argv):
            blob_path, i = argv[i + 1], i + 2
        elif argv[i] == "--pictures" and i + 1 < len(argv):
            pictures, i = argv[i + 1], i + 2
        elif argv[i] == "--depfile" and i + 1 < len(argv):
            depfile, i = argv[i + 1], i + 2
        else:
            args.append(argv[i])
            i += 1
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    script, out = args
    try:
        parser = Parser(script, defines, pictures)
        blob = directory(compile_script(parser))
    except (ScriptError, OSError, struct.error) as e:
        print(f"zrrc: {e}", file=sys.stderr)
        return 1
    write_source(blob, script, out)
    if blob_path:
        with open(blob_path, "wb") as f:
            f.write(blob)
    if depfile:
        with open(depfile, "w", encoding="utf-8") as f:
            f.write(out.replace(" ", "\\ ") + ": " + " ".join(p.replace(" ", "\\ ") for p in [script] + parser.files) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
