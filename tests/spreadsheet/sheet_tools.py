"""What a user does to a sheet between the programs of a round trip, for the
spreadsheet tests; run with Debian's /usr/bin/python3, whose pandas they use.

  sheet_tools.py csv-edit IN OUT CLIP COLUMN=VALUE ...
      Sets cells of the row whose file cell ends in CLIP, as an editor of
      CSV text does: the rest of the file read and written with the csv
      module, in the file's own separator, line ends and byte-order mark.
  sheet_tools.py ods-edit IN OUT CLIP COLUMN=KIND:VALUE ...
      Sets cells in the first sheet of an ODS file's content.xml, as a user
      typing into the cell does. KIND is what the program makes of what is
      typed: "same" (a value of the cell's own type and format), "date"
      (a date in the format of the column's other dates, as an ISO date
      typed into a sheet is kept) or "typed-date" (a date in the sheet's
      default format, as a date typed in the locale's form is shown).
  sheet_tools.py pandas IN OUT [--no-index] [--bom]
      read_csv, then to_csv with its defaults (index=False and
      encoding="utf-8-sig" when asked).
"""
import csv
import io
import sys
import xml.dom.minidom
import zipfile

TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"
CALCEXT = "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0"
VALUE_ATTRIBUTES = ("value-type", "value", "date-value", "time-value", "string-value", "boolean-value")


def edits(arguments):
    pairs = []
    for argument in arguments:
        column, _, value = argument.partition("=")
        pairs.append((column, value.replace("\\n", "\n")))
    return pairs


def csv_edit(source, target, clip, changes):
    raw = open(source, "rb").read()
    bom = raw.startswith(b"\xef\xbb\xbf")
    text = raw.decode("utf-8-sig")
    separator = ";" if text.split("\n", 1)[0].count(";") > text.split("\n", 1)[0].count(",") else ","
    terminator = "\r\n" if "\r\n" in text.split("\n", 1)[0] + "\n" else "\n"
    rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=separator))
    header = rows[0]
    names = [i for i, name in enumerate(header) if name.lower() in ("file", "sourcefile")]
    found = False
    for row in rows[1:]:
        if row and row[names[0]].endswith(clip):
            found = True
            for column, value in changes:
                row[header.index(column)] = value
    if not found:
        sys.exit("no row for " + clip)
    out = io.StringIO(newline="")
    csv.writer(out, delimiter=separator, lineterminator=terminator).writerows(rows)
    open(target, "wb").write((b"\xef\xbb\xbf" if bom else b"") + out.getvalue().encode("utf-8"))


def cell_text(cell):
    lines = []
    for p in cell.getElementsByTagNameNS(TEXT, "p"):
        lines.append("".join(node.data for node in p.childNodes if node.nodeType == node.TEXT_NODE))
    return "\n".join(lines)


def row_cells(row, width):
    """The row's first `width` cells, each its own element: a cell repeated
    across them is split into copies."""
    cells = []
    for cell in [c for c in row.childNodes if c.nodeType == c.ELEMENT_NODE]:
        if cell.localName not in ("table-cell", "covered-table-cell"):
            continue
        if len(cells) >= width:
            break
        repeated = int(cell.getAttributeNS(TABLE, "number-columns-repeated") or "1")
        if repeated > 1:
            cell.removeAttributeNS(TABLE, "number-columns-repeated")
            copies = [cell]
            for _ in range(min(repeated, width - len(cells)) - 1):
                copy = cell.cloneNode(True)
                row.insertBefore(copy, copies[-1].nextSibling)
                copies.append(copy)
            left = repeated - len(copies)
            if left > 0:
                rest = cell.cloneNode(True)
                rest.setAttributeNS(TABLE, "table:number-columns-repeated", str(left))
                row.insertBefore(rest, copies[-1].nextSibling)
            cells.extend(copies)
        else:
            cells.append(cell)
    return cells


def set_value(document, cell, kind, value, style):
    for name in VALUE_ATTRIBUTES:
        for namespace in (OFFICE, CALCEXT):
            if cell.hasAttributeNS(namespace, name):
                cell.removeAttributeNS(namespace, name)
    if style is None:
        if cell.hasAttributeNS(TABLE, "style-name"):
            cell.removeAttributeNS(TABLE, "style-name")
    elif style:
        cell.setAttributeNS(TABLE, "table:style-name", style)
    cell.setAttributeNS(OFFICE, "office:value-type", kind)
    if kind == "float":
        cell.setAttributeNS(OFFICE, "office:value", value)
    elif kind == "date":
        cell.setAttributeNS(OFFICE, "office:date-value", value)
    elif kind == "time":
        hour, minute, second = value.split(":")
        cell.setAttributeNS(OFFICE, "office:time-value", "PT%sH%sM%sS" % (hour, minute, second))
    while cell.firstChild is not None:
        cell.removeChild(cell.firstChild)
    for line in value.split("\n"):
        p = document.createElementNS(TEXT, "text:p")
        p.appendChild(document.createTextNode(line))
        cell.appendChild(p)


def ods_edit(source, target, clip, changes):
    with zipfile.ZipFile(source) as package:
        members = [(info, package.read(info.filename)) for info in package.infolist()]
    content = next(data for info, data in members if info.filename == "content.xml")
    document = xml.dom.minidom.parseString(content)
    sheet = document.getElementsByTagNameNS(TABLE, "table")[0]
    rows = sheet.getElementsByTagNameNS(TABLE, "table-row")
    header = [cell_text(c) for c in row_cells(rows[0], 64)]
    while header and not header[-1]:
        header.pop()
    width = len(header)
    table = [row_cells(row, width) for row in rows]
    names = [i for i, name in enumerate(header) if name.lower() in ("file", "sourcefile")]
    target_row = next((cells for cells in table[1:] if len(cells) > names[0] and cell_text(cells[names[0]]).endswith(clip)), None)
    if target_row is None:
        sys.exit("no row for " + clip)
    for column, typed in changes:
        kind, _, value = typed.partition(":")
        index = header.index(column)
        cell = target_row[index]
        if kind == "same":
            own = cell.getAttributeNS(OFFICE, "value-type") or "string"
            set_value(document, cell, own, value, "")
        elif kind == "date":
            styles = [cells[index].getAttributeNS(TABLE, "style-name") for cells in table[1:]
                      if len(cells) > index and cells[index].getAttributeNS(OFFICE, "value-type") == "date"]
            set_value(document, cell, "date", value, styles[0] if styles else None)
        elif kind == "typed-date":
            set_value(document, cell, "date", value, None)
        else:
            sys.exit("unknown kind " + kind)
    edited = document.toxml(encoding="UTF-8")
    with zipfile.ZipFile(target, "w") as package:
        for info, data in members:
            package.writestr(info, edited if info.filename == "content.xml" else data)


def pandas_round_trip(source, target, options):
    import pandas
    frame = pandas.read_csv(source)
    keywords = {}
    if "--no-index" in options:
        keywords["index"] = False
    if "--bom" in options:
        keywords["encoding"] = "utf-8-sig"
    frame.to_csv(target, **keywords)


def main(arguments):
    command = arguments[0]
    if command == "csv-edit":
        csv_edit(arguments[1], arguments[2], arguments[3], edits(arguments[4:]))
    elif command == "ods-edit":
        ods_edit(arguments[1], arguments[2], arguments[3], edits(arguments[4:]))
    elif command == "pandas":
        pandas_round_trip(arguments[1], arguments[2], arguments[3:])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv[1:])
