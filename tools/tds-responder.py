#!/usr/bin/env python3
"""A scripted stand-in for Microsoft SQL Server (TDS 7.4) that serves one infobase.

usage: tds-responder.py --infobase DIR --database NAME --port P --user U [--silent]

Listens on 127.0.0.1, port P, and prints the port it listens on as the first line of
standard output (with --port 0 the system picks a free one). The login is U with the
password of the environment variable TDS_RESPONDER_PASSWORD; the user name is compared
without regard to case, the password exactly. With --silent the connections are accepted
and never answered (a server that hangs at login).

The database NAME holds the rows of a folder-form infobase:
  DIR/config/<filename>   one row of table Config, the file is its BinaryData as stored
  DIR/params/<filename>   one row of table Params
  DIR/<table>/<filename>.partno<N>  part N (1, 2, ...) of the row <filename>, whose own
                          file is part 0; rows without such files have PartNo 0
  DIR/tables.json         optional: the infobase's data tables, served empty, with their
                          columns ({"_Reference8": [["_IDRREF", "B", 16], ...], ...})
The server also has master, model, msdb and tempdb, without tables of their own.

It answers PRELOGIN (no encryption), LOGIN7 (errors 4060 and 18456 as the server writes
them), SQL batches, the RPCs sp_executesql, sp_prepare, sp_execute, sp_prepexec and
sp_unprepare, transaction-manager requests and attention. Statements are read by a small
SQL interpreter, so letter case, blanks, [] or "" quoting and dbo. prefixes do not matter:
  SELECT [DISTINCT] [TOP n] ... FROM table [alias] [[INNER|LEFT] JOIN ... ON ...]
         [WHERE ...] [GROUP BY ...] [ORDER BY ...]   with =, <>, <, >, LIKE, IN, BETWEEN,
         IS NULL, AND, OR, NOT, + - * /, CASE, CAST, CONVERT, COUNT/MIN/MAX/SUM/AVG,
         LOWER, UPPER, SUBSTRING, LEFT, RIGHT, LEN, DATALENGTH, LTRIM, RTRIM, ISNULL,
         COALESCE, SCHEMA_NAME(), DB_NAME(), OBJECT_ID(), DATABASEPROPERTY(),
         DATABASEPROPERTYEX(), @@VERSION, @@SPID, @@TRANCOUNT
  tables:  Config, Params, the data tables, tables made here, sysdatabases (also
           master..sysdatabases), sys.databases, sys.tables, INFORMATION_SCHEMA.TABLES,
           .COLUMNS, .TABLE_CONSTRAINTS, .KEY_COLUMN_USAGE
  CREATE TABLE, DROP TABLE [IF EXISTS], INSERT ... VALUES / SELECT, UPDATE, DELETE,
  BEGIN TRAN, COMMIT, ROLLBACK, USE, SET ..., ALTER DATABASE x SET SINGLE_USER|MULTI_USER,
  EXEC sp_datatype_info[_100]
Tables made by statements (a trace table, say) live in memory until the responder ends;
a rolled-back transaction restores the tables it changed. Anything else is answered with
the server's error (208 invalid object name, 102 incorrect syntax, 207 invalid column...).
Text compares and sorts without regard to case, as Cyrillic_General_CI_AS does.

Set TDS_RESPONDER_LOG=1 to have every statement and error written to standard error.
"""

import argparse
import datetime
import decimal
import json
import os
import re
import socketserver
import struct
import sys
import threading
import traceback
import uuid
import zlib

SERVER_NAME = "MIROVAR-TDS"
PROGRAM_NAME = "Microsoft SQL Server"
VERSION_TEXT = "Microsoft SQL Server 2022 (RTM) - 16.0.4096 (scripted stand-in)"
COLLATION = bytes([0x19, 0x04, 0xD0, 0x00, 0x00])  # Cyrillic_General_CI_AS
COLLATION_NAME = "Cyrillic_General_CI_AS"
CODEPAGE = "cp1251"
SYSTEM_DATABASES = ("master", "model", "msdb", "tempdb")
MAX_MESSAGE = 512 * 1024 * 1024
LOG = bool(os.environ.get("TDS_RESPONDER_LOG"))


def log(text):
    if LOG:
        sys.stderr.write("tds-responder: " + text + "\n")
        sys.stderr.flush()


class SqlError(Exception):
    def __init__(self, number, message, cls=16, state=1):
        super().__init__(message)
        self.number, self.message, self.cls, self.state = number, message, cls, state


class ProtocolError(Exception):
    pass


def invalid_object(name):
    return SqlError(208, "Invalid object name '%s'." % name)


def syntax_error(near):
    return SqlError(102, "Incorrect syntax near '%s'." % near, 15)


def fold(text):
    # Cyrillic_General_CI_AS: case does not count, trailing blanks do not either.
    return text.rstrip(" ").casefold()


# --- Types ------------------------------------------------------------------------------------

INT_SIZES = {"tinyint": 1, "smallint": 2, "int": 4, "bigint": 8}
INT_RANGES = {"tinyint": (0, 255), "smallint": (-(2**15), 2**15 - 1),
              "int": (-(2**31), 2**31 - 1), "bigint": (-(2**63), 2**63 - 1)}
TEXT_TYPES = ("varchar", "char", "nvarchar", "nchar", "text", "ntext")
BINARY_TYPES = ("varbinary", "binary", "image", "timestamp")
PRECEDENCE = ["binary", "varbinary", "char", "varchar", "nchar", "nvarchar", "uniqueidentifier",
              "bit", "tinyint", "smallint", "int", "bigint", "numeric", "real", "float",
              "datetime"]


class SqlType:
    __slots__ = ("name", "length", "precision", "scale")

    def __init__(self, name, length=None, precision=None, scale=None):
        self.name, self.length, self.precision, self.scale = name, length, precision, scale

    @property
    def kind(self):
        n = self.name
        if n in INT_SIZES:
            return "int"
        if n in TEXT_TYPES:
            return "text"
        if n in BINARY_TYPES:
            return "binary"
        return {"bit": "bit", "numeric": "numeric", "float": "float", "real": "float",
                "datetime": "datetime", "uniqueidentifier": "guid"}[n]

    @property
    def unicode(self):
        return self.name in ("nvarchar", "nchar", "ntext")

    @property
    def is_max(self):
        return self.length == -1 or self.name in ("text", "ntext", "image")

    def __repr__(self):
        if self.name == "numeric":
            return "numeric(%d,%d)" % (self.precision, self.scale)
        if self.length is not None and self.name not in ("text", "ntext", "image"):
            return "%s(%s)" % (self.name, "max" if self.length == -1 else self.length)
        return self.name


def make_type(name, args=()):
    n = name.lower()
    args = list(args)
    if n in INT_SIZES or n in ("bit", "float", "real", "datetime", "uniqueidentifier"):
        return SqlType(n)
    if n in ("smalldatetime", "date", "datetime2", "datetimeoffset", "time"):
        return SqlType("datetime")
    if n in ("numeric", "decimal", "money", "smallmoney"):
        if n == "money":
            return SqlType("numeric", precision=19, scale=4)
        if n == "smallmoney":
            return SqlType("numeric", precision=10, scale=4)
        p = args[0] if args else 18
        s = args[1] if len(args) > 1 else 0
        if not 1 <= p <= 38 or not 0 <= s <= p:
            raise SqlError(2750, "Column or parameter #1: Specified column precision %d is "
                           "greater than the maximum precision of 38." % p)
        return SqlType("numeric", precision=p, scale=s)
    if n == "sysname":
        return SqlType("nvarchar", 128)
    if n in ("rowversion", "timestamp"):
        return SqlType("timestamp", 8)
    if n in ("text", "ntext", "image"):
        return SqlType(n, -1)
    if n in ("varchar", "char", "nvarchar", "nchar", "varbinary", "binary"):
        length = args[0] if args else 1
        limit = 4000 if n.startswith("n") else 8000
        if length != -1 and not 1 <= length <= limit:
            raise SqlError(131, "The size (%d) given to the type '%s' exceeds the maximum "
                           "allowed for any data type (%d)." % (length, n, limit), 15)
        if length == -1 and n in ("char", "nchar", "binary"):
            raise syntax_error("max")
        return SqlType(n, length)
    raise SqlError(2715, "Column, parameter, or variable #1: Cannot find data type %s." % name)


def type_of_literal(value):
    if value is None:
        return SqlType("int")
    if isinstance(value, bool):
        return SqlType("bit")
    if isinstance(value, int):
        if -(2**31) <= value < 2**31:
            return SqlType("int")
        if -(2**63) <= value < 2**63:
            return SqlType("bigint")
        return SqlType("numeric", precision=38, scale=0)
    if isinstance(value, float):
        return SqlType("float")
    if isinstance(value, decimal.Decimal):
        sign, digits, exp = value.as_tuple()
        scale = max(0, -exp)
        return SqlType("numeric", precision=max(len(digits), scale, 1), scale=scale)
    if isinstance(value, str):
        return SqlType("nvarchar", max(len(value), 1) if len(value) <= 4000 else -1)
    if isinstance(value, bytes):
        return SqlType("varbinary", max(len(value), 1) if len(value) <= 8000 else -1)
    if isinstance(value, datetime.datetime):
        return SqlType("datetime")
    return SqlType("nvarchar", -1)


def conversion_error(value, t):
    source = "varchar" if isinstance(value, str) else type(value).__name__
    return SqlError(245, "Conversion failed when converting the %s value '%s' to data type %s."
                    % (source, value, t.name))


def parse_datetime(text):
    s = text.strip()
    for form in ("%Y-%m-%d %H:%M:%S.%f", "%Y-%m-%dT%H:%M:%S.%f", "%Y-%m-%d %H:%M:%S",
                 "%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d", "%Y%m%d %H:%M:%S",
                 "%Y%m%d"):
        try:
            return datetime.datetime.strptime(s, form)
        except ValueError:
            pass
    raise SqlError(241, "Conversion failed when converting date and/or time from character "
                   "string.")


def convert(value, t, explicit=True, column=None):
    """The value as type t holds it; `column` names the column of an INSERT or UPDATE,
    which refuses values too long instead of cutting them."""
    if value is None:
        return None
    k = t.kind
    if k in ("int", "bit"):
        if isinstance(value, bool):
            r = int(value)
        elif isinstance(value, int):
            r = value
        elif isinstance(value, (float, decimal.Decimal)):
            r = int(value)
        elif isinstance(value, str):
            try:
                r = int(value.strip())
            except ValueError:
                if k == "bit" and value.strip().lower() in ("true", "false"):
                    r = int(value.strip().lower() == "true")
                else:
                    raise conversion_error(value, t)
        elif isinstance(value, bytes) and explicit:
            r = int.from_bytes(value[-8:], "big", signed=False)
        else:
            raise conversion_error(value, t)
        if k == "bit":
            return 1 if r else 0
        low, high = INT_RANGES[t.name]
        if not low <= r <= high:
            raise SqlError(8115, "Arithmetic overflow error converting expression to data "
                           "type %s." % t.name)
        return r
    if k == "float":
        try:
            return float(value.strip() if isinstance(value, str) else value)
        except (TypeError, ValueError):
            raise conversion_error(value, t)
    if k == "numeric":
        try:
            d = decimal.Decimal(value.strip() if isinstance(value, str) else value)
        except (TypeError, ValueError, decimal.InvalidOperation):
            raise conversion_error(value, t)
        if isinstance(value, float):
            d = decimal.Decimal(repr(value))
        d = d.quantize(decimal.Decimal(1).scaleb(-t.scale), rounding=decimal.ROUND_HALF_UP)
        if len(d.as_tuple().digits) > t.precision:
            raise SqlError(8115, "Arithmetic overflow error converting %s to data type "
                           "numeric." % type(value).__name__)
        return d
    if k == "datetime":
        if isinstance(value, datetime.datetime):
            return value
        if isinstance(value, str):
            return parse_datetime(value)
        raise conversion_error(value, t)
    if k == "guid":
        try:
            return str(uuid.UUID(str(value).strip().strip("{}"))).upper()
        except ValueError:
            raise SqlError(8169, "Conversion failed when converting from a character string "
                           "to uniqueidentifier.")
    if k == "text":
        if isinstance(value, str):
            s = value
        elif isinstance(value, bool):
            s = str(int(value))
        elif isinstance(value, (int, decimal.Decimal)):
            s = str(value)
        elif isinstance(value, float):
            s = repr(value)
        elif isinstance(value, datetime.datetime):
            s = value.strftime("%Y-%m-%d %H:%M:%S.%f")[:23]
        elif isinstance(value, bytes):
            if not explicit:
                raise SqlError(257, "Implicit conversion from data type varbinary to %s is "
                               "not allowed. Use the CONVERT function to run this query."
                               % t.name)
            s = value.decode("utf-16-le" if t.unicode else CODEPAGE, "replace")
        else:
            s = str(value)
        if not t.is_max and len(s) > t.length:
            if column is not None:
                raise truncated(column, s)
            s = s[:t.length]
        if t.name in ("char", "nchar"):
            s = s.ljust(t.length)
        return s
    if k == "binary":
        if isinstance(value, bytes):
            b = value
        elif isinstance(value, str):
            if not explicit:
                raise SqlError(257, "Implicit conversion from data type nvarchar to %s is not "
                               "allowed. Use the CONVERT function to run this query." % t.name)
            b = value.encode("utf-16-le")
        elif isinstance(value, int):
            b = (value & 0xFFFFFFFF).to_bytes(4, "big")
        else:
            raise conversion_error(value, t)
        if not t.is_max and len(b) > t.length:
            if column is not None:
                raise truncated(column, b)
            b = b[:t.length]
        if t.name in ("binary", "timestamp"):
            b = b.ljust(t.length, b"\0")
        return b
    raise conversion_error(value, t)


def truncated(column, value):
    return SqlError(2628, "String or binary data would be truncated in table '%s', column "
                    "'%s'. Truncated value: '%s'." % (column[0], column[1], str(value)[:40]))


# --- Values compared, sorted, computed ------------------------------------------------------

def unify(a, b):
    numbers = (int, float, decimal.Decimal)
    if isinstance(a, str) and isinstance(b, numbers) and not isinstance(b, bool):
        return convert(a, type_of_literal(b) if not isinstance(b, int) else
                       SqlType("bigint")), b
    if isinstance(b, str) and isinstance(a, numbers) and not isinstance(a, bool):
        return a, convert(b, type_of_literal(a) if not isinstance(a, int) else
                          SqlType("bigint"))
    if isinstance(a, datetime.datetime) and isinstance(b, str):
        return a, parse_datetime(b)
    if isinstance(b, datetime.datetime) and isinstance(a, str):
        return parse_datetime(a), b
    if isinstance(a, float) and isinstance(b, decimal.Decimal):
        return a, float(b)
    if isinstance(b, float) and isinstance(a, decimal.Decimal):
        return float(a), b
    if (isinstance(a, bytes)) != (isinstance(b, bytes)):
        raise SqlError(402, "The data types varbinary and nvarchar are incompatible in the "
                       "equal to operator.")
    return a, b


def compare(a, b):
    if a is None or b is None:
        return None
    a, b = unify(a, b)
    if isinstance(a, str):
        a, b = fold(a), fold(b)
    return (a > b) - (a < b)


def sort_key(value):
    if value is None:
        return (0, 0)
    if isinstance(value, str):
        return (1, fold(value))
    if isinstance(value, (int, float, decimal.Decimal)):
        return (1, value)
    return (1, value)


class Descending:
    __slots__ = ("key",)

    def __init__(self, key):
        self.key = key

    def __lt__(self, other):
        return other.key < self.key

    def __eq__(self, other):
        return self.key == other.key


def like_regex(pattern, escape=None):
    out, i = [], 0
    while i < len(pattern):
        c = pattern[i]
        if escape and c == escape and i + 1 < len(pattern):
            out.append(re.escape(pattern[i + 1]))
            i += 2
            continue
        if c == "%":
            out.append(".*")
        elif c == "_":
            out.append(".")
        elif c == "[":
            end = pattern.find("]", i + 1)
            if end < 0:
                out.append(re.escape(c))
            else:
                body = pattern[i + 1:end]
                if body.startswith("^"):
                    body = "^" + body[1:].replace("\\", "\\\\")
                else:
                    body = body.replace("\\", "\\\\")
                out.append("[" + body + "]")
                i = end
        else:
            out.append(re.escape(c))
        i += 1
    return re.compile("".join(out), re.S | re.I)


def arithmetic(op, a, b):
    if a is None or b is None:
        return None
    if op == "+" and isinstance(a, str) and isinstance(b, str):
        return a + b
    if op == "+" and isinstance(a, bytes) and isinstance(b, bytes):
        return a + b
    a, b = unify(a, b)
    if isinstance(a, str) or isinstance(b, str):
        raise SqlError(8117, "Operand data type nvarchar is invalid for %s operator." % op)
    try:
        if op == "+":
            return a + b
        if op == "-":
            return a - b
        if op == "*":
            return a * b
        if op == "/":
            if isinstance(a, int) and isinstance(b, int):
                q = abs(a) // abs(b)
                return q if (a >= 0) == (b >= 0) else -q
            return a / b
        if op == "%":
            return int(a) % int(b) if a >= 0 else -(abs(int(a)) % abs(int(b)))
    except ZeroDivisionError:
        raise SqlError(8134, "Divide by zero error encountered.")
    except TypeError:
        raise SqlError(8117, "Operand data type is invalid for %s operator." % op)
    raise syntax_error(op)


def result_type(op, ta, tb):
    if op == "+" and ta.kind == "text" and tb.kind == "text":
        unicode = ta.unicode or tb.unicode
        if ta.is_max or tb.is_max:
            return SqlType("nvarchar" if unicode else "varchar", -1)
        n = ta.length + tb.length
        return SqlType("nvarchar" if unicode else "varchar",
                       n if n <= (4000 if unicode else 8000) else -1)
    if op == "+" and ta.kind == "binary" and tb.kind == "binary":
        return SqlType("varbinary", -1)
    rank = lambda t: PRECEDENCE.index(t.name) if t.name in PRECEDENCE else 0
    t = ta if rank(ta) >= rank(tb) else tb
    if t.kind in ("text", "binary"):
        return SqlType("int")
    if t.name in ("bit", "tinyint", "smallint"):
        return SqlType("int")
    if t.name == "numeric":
        return SqlType("numeric", precision=38, scale=max(ta.scale or 0, tb.scale or 0, 6
                                                           if op == "/" else 0))
    return t


# --- Tables and databases -------------------------------------------------------------------

class Column:
    __slots__ = ("name", "type", "nullable", "identity", "default")

    def __init__(self, name, type_, nullable=True, identity=None, default=None):
        self.name, self.type, self.nullable = name, type_, nullable
        self.identity, self.default = identity, default


class Table:
    def __init__(self, name, columns, rows=None, key=(), kind="BASE TABLE", writable=True,
                 schema="dbo"):
        self.name, self.columns, self.rows = name, columns, rows if rows is not None else []
        self.key, self.kind, self.writable, self.schema = list(key), kind, writable, schema
        self.next_identity = None
        for c in columns:
            if c.identity:
                self.next_identity = c.identity[0]

    def column_index(self, name):
        for i, c in enumerate(self.columns):
            if fold(c.name) == fold(name):
                return i
        return None


class Database:
    def __init__(self, name):
        self.name = name
        self.tables = {}
        self.single_user = False

    def add(self, table):
        self.tables[fold(table.name)] = table


def store_columns():
    return [Column("FileName", SqlType("nvarchar", 128), False),
            Column("Creation", SqlType("datetime"), False),
            Column("Modified", SqlType("datetime"), False),
            Column("Attributes", SqlType("smallint"), False),
            Column("DataSize", SqlType("bigint"), False),
            Column("BinaryData", SqlType("varbinary", -1), True),
            Column("PartNo", SqlType("int"), False)]


PART_SUFFIX = re.compile(r"^(.*)\.partno([1-9][0-9]*)$")


def read_row_folder(folder):
    """The rows of a folder of the folder form: (filename, creation, modified, attributes,
    datasize, data, partno), by name and part."""
    rows = []
    if not os.path.isdir(folder):
        return rows
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        stamp = datetime.datetime.fromtimestamp(int(os.stat(path).st_mtime))
        m = PART_SUFFIX.match(entry)
        name, part = (m.group(1), int(m.group(2))) if m else (entry, 0)
        rows.append([name, stamp, stamp, 0, len(data), data, part])
    rows.sort(key=lambda r: (fold(r[0]), r[6]))
    return rows


DATA_TYPES = {"B": lambda n: SqlType("binary", n or 1), "NVC": lambda n: SqlType("nvarchar", n or 1),
              "NC": lambda n: SqlType("nchar", n or 1), "N": lambda n: SqlType("numeric",
                                                                             precision=n or 1,
                                                                             scale=0),
              "L": lambda n: SqlType("binary", 1), "DT": lambda n: SqlType("datetime"),
              "RV": lambda n: SqlType("timestamp", 8), "I": lambda n: SqlType("varbinary", -1),
              "NT": lambda n: SqlType("nvarchar", -1)}


def read_data_tables(path):
    if not os.path.isfile(path):
        return []
    with open(path, encoding="utf-8") as f:
        described = json.load(f)
    tables = []
    for name, columns in described.items():
        cols = []
        for c in columns:
            make = DATA_TYPES.get(c[1], lambda n: SqlType("varbinary", -1))
            length = c[2] if len(c) > 2 and isinstance(c[2], int) else 0
            cols.append(Column(c[0], make(min(length, 4000) if c[1] in ("NVC", "NC")
                                          else min(length, 38) if c[1] == "N"
                                          else min(length, 8000)), False))
        tables.append(Table(name, cols))
    return tables


class Server:
    def __init__(self, infobase, database, user, password):
        self.user, self.password = user, password
        self.lock = threading.RLock()
        self.databases = {}
        for name in SYSTEM_DATABASES:
            self.databases[fold(name)] = Database(name)
        db = Database(database)
        db.add(Table("Config", store_columns(), read_row_folder(os.path.join(infobase, "config")),
                     key=["FileName", "PartNo"]))
        db.add(Table("Params", store_columns(), read_row_folder(os.path.join(infobase, "params")),
                     key=["FileName", "PartNo"]))
        for table in read_data_tables(os.path.join(infobase, "tables.json")):
            db.add(table)
        self.databases[fold(database)] = db
        self.infobase = db
        self.next_object = 1000

    def database(self, name):
        return self.databases.get(fold(name))


# --- SQL text ---------------------------------------------------------------------------------

TOKEN = re.compile(r"""
    (?P<space>\s+|--[^\r\n]*|/\*.*?\*/)
  | (?P<nstring>[Nn]'(?:[^']|'')*')
  | (?P<string>'(?:[^']|'')*')
  | (?P<hex>0[xX][0-9A-Fa-f]*)
  | (?P<number>(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)
  | (?P<bracket>\[(?:[^\]]|\]\])*\])
  | (?P<quoted>"(?:[^"]|"")*")
  | (?P<variable>@@?\w+)
  | (?P<word>[^\W\d]\w*|\#{1,2}\w+)
  | (?P<op><>|!=|<=|>=|!<|!>|[=<>+\-*/%(),.;?~&|^])
""", re.S | re.X)


class Tok:
    __slots__ = ("kind", "value", "text")

    def __init__(self, kind, value, text):
        self.kind, self.value, self.text = kind, value, text

    def word(self, *words):
        return self.kind == "word" and self.text.upper() in words

    def op(self, *ops):
        return self.kind == "op" and self.text in ops


def tokenize(text):
    tokens, pos = [], 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            rest = text[pos:]
            if rest.startswith("'") or rest[:2] in ("N'", "n'"):
                raise SqlError(105, "Unclosed quotation mark after the character string '%s'."
                               % rest.lstrip("Nn")[1:], 15)
            if rest.startswith("/*"):
                raise SqlError(113, "Missing end comment mark '*/'.", 15)
            if rest.startswith("[") or rest.startswith('"'):
                raise SqlError(105, "Unclosed quotation mark after the character string '%s'."
                               % rest[1:], 15)
            raise syntax_error(rest[:1])
        pos = m.end()
        kind, raw = m.lastgroup, m.group()
        if kind == "space":
            continue
        if kind == "nstring":
            tokens.append(Tok("string", raw[2:-1].replace("''", "'"), raw))
            tokens[-1].kind = "nstring"
        elif kind == "string":
            tokens.append(Tok("string", raw[1:-1].replace("''", "'"), raw))
        elif kind == "hex":
            digits = raw[2:]
            tokens.append(Tok("hex", bytes.fromhex(digits if len(digits) % 2 == 0
                                                   else "0" + digits), raw))
        elif kind == "number":
            if "e" in raw.lower():
                value = float(raw)
            elif "." in raw:
                value = decimal.Decimal(raw)
            else:
                value = int(raw)
            tokens.append(Tok("number", value, raw))
        elif kind == "bracket":
            tokens.append(Tok("ident", raw[1:-1].replace("]]", "]"), raw))
        elif kind == "quoted":
            tokens.append(Tok("ident", raw[1:-1].replace('""', '"'), raw))
        else:
            tokens.append(Tok(kind, raw, raw))
    return tokens


RESERVED = {
    "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "BEGIN", "BETWEEN", "BY", "CASE", "CHECK",
    "COLLATE", "COLUMN", "COMMIT", "CONSTRAINT", "CREATE", "CROSS", "DATABASE", "DEFAULT",
    "DELETE", "DESC", "DISTINCT", "DROP", "ELSE", "END", "ESCAPE", "EXCEPT", "EXEC", "EXECUTE",
    "EXISTS", "FOR", "FOREIGN", "FROM", "FULL", "GO", "GROUP", "HAVING", "IF", "IN", "INNER",
    "INSERT", "INTERSECT", "INTO", "IS", "JOIN", "KEY", "LEFT", "LIKE", "NOT", "NULL", "ON",
    "OPTION", "OR", "ORDER", "OUTER", "PRIMARY", "PROCEDURE", "RETURN", "RIGHT", "ROLLBACK",
    "SELECT", "SET", "TABLE", "THEN", "TOP", "TRAN", "TRANSACTION", "UNION", "UNIQUE",
    "UPDATE", "USE", "VALUES", "VIEW", "WHEN", "WHERE", "WITH",
}
AGGREGATES = ("count", "count_big", "min", "max", "sum", "avg")


class Parser:
    def __init__(self, text):
        self.tokens = tokenize(text)
        self.pos = 0
        self.marks = 0

    def peek(self, ahead=0):
        i = self.pos + ahead
        return self.tokens[i] if i < len(self.tokens) else Tok("end", None, "")

    def next(self):
        tok = self.peek()
        if tok.kind == "end":
            raise self.error()
        self.pos += 1
        return tok

    def error(self, tok=None):
        tok = tok or self.peek()
        if tok.kind == "end":
            last = self.tokens[-1].text if self.tokens else ""
            return SqlError(102, "Incorrect syntax near '%s'." % last, 15)
        return syntax_error(tok.text)

    def at_end(self):
        return self.pos >= len(self.tokens)

    def accept_word(self, *words):
        if self.peek().word(*words):
            self.pos += 1
            return True
        return False

    def expect_word(self, *words):
        if not self.accept_word(*words):
            raise self.error()

    def accept_op(self, *ops):
        if self.peek().op(*ops):
            self.pos += 1
            return True
        return False

    def expect_op(self, op):
        if not self.accept_op(op):
            raise self.error()

    def is_name(self, tok=None, reserved_ok=False):
        tok = tok or self.peek()
        if tok.kind == "ident":
            return True
        return tok.kind == "word" and (reserved_ok or tok.text.upper() not in RESERVED)

    def name(self, reserved_ok=False):
        tok = self.peek()
        if not self.is_name(tok, reserved_ok):
            raise self.error()
        self.pos += 1
        return tok.value

    def multipart(self):
        # a.b.c, and a..c for the default schema
        parts = [self.name(reserved_ok=True)]
        while self.peek().op("."):
            self.pos += 1
            if self.peek().op("."):
                parts.append("")
                continue
            parts.append(self.name(reserved_ok=True))
        return parts

    # --- statements ---

    def batch(self):
        statements = []
        while not self.at_end():
            if self.accept_op(";"):
                continue
            statements.append(self.statement(not statements))
        return statements

    def statement(self, first):
        tok = self.peek()
        if tok.word("SELECT"):
            return self.select()
        if tok.op("("):
            return self.select()
        if tok.word("UPDATE"):
            return self.update()
        if tok.word("INSERT"):
            return self.insert()
        if tok.word("DELETE"):
            return self.delete()
        if tok.word("CREATE"):
            return self.create()
        if tok.word("DROP"):
            return self.drop()
        if tok.word("ALTER"):
            return self.alter()
        if tok.word("BEGIN"):
            self.pos += 1
            self.expect_word("TRAN", "TRANSACTION")
            if self.is_name():
                self.pos += 1
            return ("begin",)
        if tok.word("COMMIT", "ROLLBACK"):
            self.pos += 1
            if not self.accept_word("TRAN", "TRANSACTION"):
                self.accept_word("WORK")
            if self.is_name() and not self.peek().word("SELECT", "UPDATE", "INSERT", "DELETE"):
                self.pos += 1
            return ("commit",) if tok.word("COMMIT") else ("rollback",)
        if tok.word("USE"):
            self.pos += 1
            return ("use", self.name(reserved_ok=True))
        if tok.word("SET"):
            return self.set_option()
        if tok.word("EXEC", "EXECUTE"):
            self.pos += 1
            return self.execute()
        if first and tok.kind == "word" and tok.text.lower().startswith("sp_"):
            return self.execute()
        raise self.error()

    def set_option(self):
        self.expect_word("SET")
        words = []
        while not self.at_end() and not self.peek().op(";"):
            tok = self.peek()
            if words and tok.word("SELECT", "UPDATE", "INSERT", "DELETE", "SET", "BEGIN",
                                  "COMMIT", "ROLLBACK", "USE", "EXEC", "EXECUTE", "CREATE",
                                  "DROP", "ALTER"):
                break
            words.append(tok.text.upper())
            self.pos += 1
        if not words:
            raise self.error()
        return ("set", words)

    def execute(self):
        parts = self.multipart()
        args = []
        if not self.at_end() and not self.peek().op(";"):
            while True:
                if self.peek().kind == "variable" and self.peek(1).op("="):
                    self.pos += 2
                args.append(self.expr())
                if not self.accept_op(","):
                    break
        return ("exec", parts[-1], args)

    def select(self, nested=False):
        if self.accept_op("("):
            inner = self.select(nested=True)
            self.expect_op(")")
            return inner
        self.expect_word("SELECT")
        s = {"distinct": False, "top": None, "items": [], "from": [], "where": None,
             "group": [], "having": None, "order": []}
        if self.accept_word("DISTINCT"):
            s["distinct"] = True
        else:
            self.accept_word("ALL")
        if self.accept_word("TOP"):
            if self.accept_op("("):
                s["top"] = self.expr()
                self.expect_op(")")
            else:
                tok = self.next()
                if tok.kind != "number":
                    raise self.error(tok)
                s["top"] = ("lit", tok.value, type_of_literal(tok.value))
        while True:
            s["items"].append(self.select_item())
            if not self.accept_op(","):
                break
        if self.accept_word("FROM"):
            while True:
                s["from"].append(self.joined_source())
                if not self.accept_op(","):
                    break
        if self.accept_word("WHERE"):
            s["where"] = self.expr()
        if self.accept_word("GROUP"):
            self.expect_word("BY")
            while True:
                s["group"].append(self.expr())
                if not self.accept_op(","):
                    break
        if self.accept_word("HAVING"):
            s["having"] = self.expr()
        if self.accept_word("ORDER"):
            self.expect_word("BY")
            while True:
                e = self.expr()
                self.collate()
                desc = False
                if self.accept_word("DESC"):
                    desc = True
                else:
                    self.accept_word("ASC")
                s["order"].append((e, desc))
                if not self.accept_op(","):
                    break
        if self.accept_word("OPTION"):
            self.skip_parens()
        return ("select", s)

    def collate(self):
        if self.accept_word("COLLATE"):
            self.name(reserved_ok=True)

    def skip_parens(self):
        self.expect_op("(")
        depth = 1
        while depth:
            tok = self.next()
            if tok.op("("):
                depth += 1
            elif tok.op(")"):
                depth -= 1

    def select_item(self):
        if self.accept_op("*"):
            return ("star", None)
        start = self.pos
        if self.is_name(reserved_ok=True):
            parts = [self.name(reserved_ok=True)]
            while self.peek().op(".") and self.is_name(self.peek(1), True):
                self.pos += 1
                parts.append(self.name(reserved_ok=True))
            if self.peek().op(".") and self.peek(1).op("*"):
                self.pos += 2
                return ("star", parts)
            self.pos = start
        e = self.expr()
        alias = None
        if self.accept_word("AS"):
            tok = self.next()
            if tok.kind not in ("ident", "word", "string", "nstring"):
                raise self.error(tok)
            alias = tok.value
        elif self.peek().kind in ("string", "nstring") or self.is_name():
            alias = self.next().value
        return ("item", e, alias)

    def joined_source(self):
        source = self.table_source()
        joins = []
        while True:
            tok = self.peek()
            if tok.word("JOIN", "INNER"):
                self.accept_word("INNER")
                kind = "inner"
            elif tok.word("LEFT"):
                self.pos += 1
                self.accept_word("OUTER")
                kind = "left"
            elif tok.word("CROSS"):
                self.pos += 1
                kind = "cross"
            else:
                break
            self.expect_word("JOIN")
            other = self.table_source()
            on = None
            if kind != "cross":
                self.expect_word("ON")
                on = self.expr()
            joins.append((kind, other, on))
        return (source, joins)

    def table_source(self):
        if self.peek().op("(") and self.peek(1).word("SELECT"):
            self.pos += 1
            inner = self.select(nested=True)
            self.expect_op(")")
            self.accept_word("AS")
            return ("derived", inner, self.name())
        parts = self.multipart()
        alias = None
        if self.accept_word("AS"):
            alias = self.name()
        elif self.is_name():
            alias = self.name()
        if self.peek().word("WITH") and self.peek(1).op("("):
            self.pos += 1
            self.skip_parens()
        elif self.peek().op("(") and self.peek(1).word("NOLOCK", "READUNCOMMITTED"):
            self.skip_parens()
        return ("table", parts, alias)

    def update(self):
        self.expect_word("UPDATE")
        parts = self.multipart()
        if self.peek().word("WITH") and self.peek(1).op("("):
            self.pos += 1
            self.skip_parens()
        self.expect_word("SET")
        sets = []
        while True:
            target = self.multipart()
            self.expect_op("=")
            sets.append((target[-1], self.expr()))
            if not self.accept_op(","):
                break
        where = self.expr() if self.accept_word("WHERE") else None
        return ("update", parts, sets, where)

    def insert(self):
        self.expect_word("INSERT")
        self.accept_word("INTO")
        parts = self.multipart()
        columns = None
        if self.peek().op("(") and not self.peek(1).word("SELECT"):
            self.pos += 1
            columns = []
            while True:
                columns.append(self.name(reserved_ok=True))
                if not self.accept_op(","):
                    break
            self.expect_op(")")
        if self.accept_word("VALUES"):
            rows = []
            while True:
                self.expect_op("(")
                row = []
                while True:
                    row.append(self.expr())
                    if not self.accept_op(","):
                        break
                self.expect_op(")")
                rows.append(row)
                if not self.accept_op(","):
                    break
            return ("insert", parts, columns, ("values", rows))
        if self.peek().word("DEFAULT"):
            self.pos += 1
            self.expect_word("VALUES")
            return ("insert", parts, columns, ("values", [[]]))
        return ("insert", parts, columns, ("select", self.select()))

    def delete(self):
        self.expect_word("DELETE")
        self.accept_word("FROM")
        parts = self.multipart()
        where = self.expr() if self.accept_word("WHERE") else None
        return ("delete", parts, where)

    def type_name(self):
        name = self.name(reserved_ok=True)
        args = []
        if self.accept_op("("):
            while True:
                tok = self.next()
                if tok.word("MAX"):
                    args.append(-1)
                elif tok.kind == "number" and isinstance(tok.value, int):
                    args.append(tok.value)
                else:
                    raise self.error(tok)
                if not self.accept_op(","):
                    break
            self.expect_op(")")
        if name.lower() in ("double",) and self.accept_word("PRECISION"):
            name = "float"
        return make_type(name, args)

    def create(self):
        self.expect_word("CREATE")
        if not self.accept_word("TABLE"):
            raise self.error()
        parts = self.multipart()
        self.expect_op("(")
        columns, key = [], []
        while True:
            if self.peek().word("CONSTRAINT", "PRIMARY", "UNIQUE"):
                if self.accept_word("CONSTRAINT"):
                    self.name()
                if self.accept_word("PRIMARY"):
                    self.expect_word("KEY")
                    self.accept_word("CLUSTERED", "NONCLUSTERED")
                    self.expect_op("(")
                    while True:
                        key.append(self.name(reserved_ok=True))
                        self.accept_word("ASC", "DESC")
                        if not self.accept_op(","):
                            break
                    self.expect_op(")")
                else:
                    self.expect_word("UNIQUE")
                    self.accept_word("CLUSTERED", "NONCLUSTERED")
                    self.skip_parens()
            else:
                columns.append(self.column_definition(key))
            if not self.accept_op(","):
                break
        self.expect_op(")")
        return ("create", parts, columns, key)

    def column_definition(self, key):
        name = self.name(reserved_ok=True)
        t = self.type_name()
        column = Column(name, t, True)
        while True:
            if self.accept_word("NULL"):
                column.nullable = True
            elif self.peek().word("NOT") and self.peek(1).word("NULL"):
                self.pos += 2
                column.nullable = False
            elif self.accept_word("IDENTITY"):
                seed, step = 1, 1
                if self.accept_op("("):
                    seed = self.signed_int()
                    self.expect_op(",")
                    step = self.signed_int()
                    self.expect_op(")")
                column.identity = (seed, step)
                column.nullable = False
            elif self.accept_word("PRIMARY"):
                self.expect_word("KEY")
                self.accept_word("CLUSTERED", "NONCLUSTERED")
                key.append(name)
                column.nullable = False
            elif self.accept_word("UNIQUE"):
                self.accept_word("CLUSTERED", "NONCLUSTERED")
            elif self.accept_word("DEFAULT"):
                column.default = self.expr()
            elif self.accept_word("CONSTRAINT"):
                self.name()
            elif self.peek().word("COLLATE"):
                self.collate()
            else:
                return column

    def signed_int(self):
        negative = self.accept_op("-")
        tok = self.next()
        if tok.kind != "number" or not isinstance(tok.value, int):
            raise self.error(tok)
        return -tok.value if negative else tok.value

    def drop(self):
        self.expect_word("DROP")
        self.expect_word("TABLE")
        exists = False
        if self.peek().word("IF") and self.peek(1).word("EXISTS"):
            self.pos += 2
            exists = True
        names = [self.multipart()]
        while self.accept_op(","):
            names.append(self.multipart())
        return ("drop", names, exists)

    def alter(self):
        self.expect_word("ALTER")
        self.expect_word("DATABASE")
        name = self.name(reserved_ok=True)
        self.expect_word("SET")
        tok = self.next()
        if not tok.word("SINGLE_USER", "MULTI_USER", "RESTRICTED_USER"):
            raise self.error(tok)
        if self.accept_word("WITH"):
            while not self.at_end() and not self.peek().op(";"):
                self.pos += 1
        return ("alter", name, tok.text.upper() == "SINGLE_USER")

    # --- expressions ---

    def expr(self):
        left = self.and_expr()
        while self.accept_word("OR"):
            left = ("or", left, self.and_expr())
        return left

    def and_expr(self):
        left = self.not_expr()
        while self.accept_word("AND"):
            left = ("and", left, self.not_expr())
        return left

    def not_expr(self):
        if self.accept_word("NOT"):
            return ("not", self.not_expr())
        return self.predicate()

    def predicate(self):
        if self.accept_word("EXISTS"):
            self.expect_op("(")
            inner = self.select(nested=True)
            self.expect_op(")")
            return ("exists", inner)
        left = self.additive()
        negate = False
        if self.peek().word("NOT") and self.peek(1).word("LIKE", "IN", "BETWEEN"):
            self.pos += 1
            negate = True
        tok = self.peek()
        if tok.op("=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"):
            self.pos += 1
            op = {"!=": "<>", "!<": ">=", "!>": "<="}.get(tok.text, tok.text)
            return ("cmp", op, left, self.additive())
        if tok.word("LIKE"):
            self.pos += 1
            pattern = self.additive()
            escape = self.additive() if self.accept_word("ESCAPE") else None
            node = ("like", left, pattern, escape)
        elif tok.word("IN"):
            self.pos += 1
            self.expect_op("(")
            if self.peek().word("SELECT"):
                node = ("insub", left, self.select(nested=True))
            else:
                items = [self.expr()]
                while self.accept_op(","):
                    items.append(self.expr())
                node = ("in", left, items)
            self.expect_op(")")
        elif tok.word("BETWEEN"):
            self.pos += 1
            low = self.additive()
            self.expect_word("AND")
            node = ("between", left, low, self.additive())
        elif tok.word("IS"):
            self.pos += 1
            negated = self.accept_word("NOT")
            self.expect_word("NULL")
            return ("isnull", left, negated)
        else:
            if negate:
                raise self.error()
            return left
        return ("not", node) if negate else node

    def additive(self):
        left = self.multiplicative()
        while self.peek().op("+", "-", "&", "|", "^"):
            op = self.next().text
            left = ("arith", op, left, self.multiplicative())
        return left

    def multiplicative(self):
        left = self.unary()
        while self.peek().op("*", "/", "%"):
            op = self.next().text
            left = ("arith", op, left, self.unary())
        return left

    def unary(self):
        if self.accept_op("-"):
            operand = self.unary()
            if operand[0] == "lit" and isinstance(operand[1], (int, float, decimal.Decimal)):
                return ("lit", -operand[1], type_of_literal(-operand[1]))
            return ("arith", "-", ("lit", 0, SqlType("int")), operand)
        if self.accept_op("+"):
            return self.unary()
        node = self.primary()
        if self.peek().word("COLLATE"):
            self.collate()
        return node

    def primary(self):
        tok = self.peek()
        if tok.kind == "number":
            self.pos += 1
            return ("lit", tok.value, type_of_literal(tok.value))
        if tok.kind == "string":
            self.pos += 1
            n = len(tok.value)
            return ("lit", tok.value, SqlType("varchar", max(n, 1) if n <= 8000 else -1))
        if tok.kind == "nstring":
            self.pos += 1
            n = len(tok.value)
            return ("lit", tok.value, SqlType("nvarchar", max(n, 1) if n <= 4000 else -1))
        if tok.kind == "hex":
            self.pos += 1
            return ("lit", tok.value, type_of_literal(tok.value))
        if tok.kind == "variable":
            self.pos += 1
            if tok.text.startswith("@@"):
                return ("global", tok.text[2:].lower())
            return ("param", tok.text)
        if tok.op("?"):
            self.pos += 1
            self.marks += 1
            return ("param", "@P%d" % self.marks)
        if tok.op("("):
            self.pos += 1
            if self.peek().word("SELECT"):
                inner = self.select(nested=True)
                self.expect_op(")")
                return ("subquery", inner)
            inner = self.expr()
            self.expect_op(")")
            return inner
        if tok.word("NULL"):
            self.pos += 1
            return ("lit", None, SqlType("int"))
        if tok.word("CASE"):
            self.pos += 1
            return self.case()
        if tok.word("CAST", "TRY_CAST") and self.peek(1).op("("):
            self.pos += 2
            value = self.expr()
            self.expect_word("AS")
            t = self.type_name()
            self.expect_op(")")
            return ("cast", value, t, tok.text.upper() == "TRY_CAST")
        if tok.word("CONVERT", "TRY_CONVERT") and self.peek(1).op("("):
            self.pos += 2
            t = self.type_name()
            self.expect_op(",")
            value = self.expr()
            if self.accept_op(","):
                self.expr()
            self.expect_op(")")
            return ("cast", value, t, tok.text.upper() == "TRY_CONVERT")
        if tok.word("LEFT", "RIGHT") and self.peek(1).op("("):
            self.pos += 1
            return self.call(tok.text.lower())
        if self.is_name(tok):
            parts = self.multipart()
            if self.peek().op("("):
                return self.call(parts[-1].lower())
            return ("col", parts[:-1], parts[-1])
        raise self.error()

    def call(self, name):
        self.expect_op("(")
        args, distinct = [], False
        if name in AGGREGATES and self.accept_op("*"):
            args = [("star",)]
        elif not self.peek().op(")"):
            if name in AGGREGATES and self.accept_word("DISTINCT"):
                distinct = True
            while True:
                args.append(self.expr())
                if not self.accept_op(","):
                    break
        self.expect_op(")")
        return ("call", name, args, distinct)

    def case(self):
        subject = None
        if not self.peek().word("WHEN"):
            subject = self.expr()
        branches = []
        while self.accept_word("WHEN"):
            condition = self.expr()
            self.expect_word("THEN")
            branches.append((condition, self.expr()))
        if not branches:
            raise self.error()
        default = self.expr() if self.accept_word("ELSE") else None
        self.expect_word("END")
        return ("case", subject, branches, default)


# --- Execution ------------------------------------------------------------------------------

class ResultSet:
    def __init__(self, columns, rows):
        self.columns, self.rows = columns, rows  # columns: [(name, type, nullable)]


class Outcome:
    """What one statement gives the client: tokens of its own (envchange, info), a result
    set, and/or a row count."""

    def __init__(self, command=0xC1, result=None, count=None, tokens=b""):
        self.command, self.result, self.count, self.tokens = command, result, count, tokens


class Context:
    def __init__(self, server, session, params=None):
        self.server, self.session = server, session
        self.params = params or {}  # fold(name) -> (value, SqlType)
        self.aggregates = None

    @property
    def db(self):
        return self.server.database(self.session.database)


class Source:
    def __init__(self, alias, table):
        self.alias = alias
        self.table = table


class Scope:
    def __init__(self, sources):
        self.sources = sources

    def resolve(self, qualifier, name):
        matches = []
        for si, source in enumerate(self.sources):
            if qualifier:
                q = fold(qualifier[-1])
                if q != fold(source.alias or "") and q != fold(source.table.name):
                    continue
            ci = source.table.column_index(name)
            if ci is not None:
                matches.append((si, ci, source.table.columns[ci]))
        if not matches:
            shown = ".".join(list(qualifier) + [name])
            if qualifier and not any(fold(qualifier[-1]) in (fold(s.alias or ""),
                                                             fold(s.table.name))
                                     for s in self.sources):
                raise SqlError(4104, "The multi-part identifier \"%s\" could not be bound."
                               % shown)
            raise SqlError(207, "Invalid column name '%s'." % name)
        if len(matches) > 1:
            raise SqlError(209, "Ambiguous column name '%s'." % name)
        return matches[0]


def truth(value):
    return value is True


def compile_expr(node, scope, ctx, aggregates=None):
    """(function of (row, context), SqlType): rows are tuples of the sources' rows."""
    kind = node[0]
    if kind == "lit":
        value, t = node[1], node[2]
        return (lambda r, c: value), t
    if kind == "param":
        key = fold(node[1])
        if key not in ctx.params:
            raise SqlError(137, 'Must declare the scalar variable "%s".' % node[1], 15)
        value, t = ctx.params[key]
        return (lambda r, c: value), t
    if kind == "global":
        name = node[1]
        session = ctx.session
        values = {"version": (lambda: VERSION_TEXT, SqlType("nvarchar", 300)),
                  "spid": (lambda: session.spid, SqlType("smallint")),
                  "trancount": (lambda: session.trancount, SqlType("int")),
                  "servername": (lambda: SERVER_NAME, SqlType("nvarchar", 128)),
                  "rowcount": (lambda: session.rowcount, SqlType("int")),
                  "language": (lambda: "us_english", SqlType("nvarchar", 128)),
                  "textsize": (lambda: 2147483647, SqlType("int"))}
        if name not in values:
            raise SqlError(137, 'Must declare the scalar variable "@@%s".' % name, 15)
        f, t = values[name]
        return (lambda r, c: f()), t
    if kind == "col":
        if scope is None:
            raise SqlError(128, "The name \"%s\" is not permitted in this context. Valid "
                           "expressions are constants, constant expressions, and (in some "
                           "contexts) variables. Column names are not permitted." % node[2], 15)
        si, ci, column = scope.resolve(node[1], node[2])

        def column_value(r, c):
            row = r[si]
            return None if row is None else row[ci]
        return column_value, column.type
    if kind in ("and", "or"):
        fa, _ = compile_expr(node[1], scope, ctx, aggregates)
        fb, _ = compile_expr(node[2], scope, ctx, aggregates)
        if kind == "and":
            def f(r, c):
                a = fa(r, c)
                if a is False:
                    return False
                b = fb(r, c)
                if b is False:
                    return False
                return True if a is True and b is True else None
        else:
            def f(r, c):
                a = fa(r, c)
                if a is True:
                    return True
                b = fb(r, c)
                if b is True:
                    return True
                return False if a is False and b is False else None
        return f, SqlType("bit")
    if kind == "not":
        fa, _ = compile_expr(node[1], scope, ctx, aggregates)

        def f(r, c):
            a = fa(r, c)
            return None if a is None else not a
        return f, SqlType("bit")
    if kind == "cmp":
        op = node[1]
        fa, _ = compile_expr(node[2], scope, ctx, aggregates)
        fb, _ = compile_expr(node[3], scope, ctx, aggregates)
        test = {"=": lambda x: x == 0, "<>": lambda x: x != 0, "<": lambda x: x < 0,
                ">": lambda x: x > 0, "<=": lambda x: x <= 0, ">=": lambda x: x >= 0}[op]

        def f(r, c):
            result = compare(fa(r, c), fb(r, c))
            return None if result is None else test(result)
        return f, SqlType("bit")
    if kind == "like":
        fa, _ = compile_expr(node[1], scope, ctx, aggregates)
        fp, _ = compile_expr(node[2], scope, ctx, aggregates)
        fe = compile_expr(node[3], scope, ctx, aggregates)[0] if node[3] else None
        cache = {}

        def f(r, c):
            value, pattern = fa(r, c), fp(r, c)
            if value is None or pattern is None:
                return None
            escape = fe(r, c) if fe else None
            key = (str(pattern), escape)
            if key not in cache:
                cache[key] = like_regex(str(pattern), escape)
            return cache[key].fullmatch(str(value).rstrip(" ")) is not None or \
                cache[key].fullmatch(str(value)) is not None
        return f, SqlType("bit")
    if kind == "in":
        fa, _ = compile_expr(node[1], scope, ctx, aggregates)
        items = [compile_expr(i, scope, ctx, aggregates)[0] for i in node[2]]

        def f(r, c):
            value = fa(r, c)
            if value is None:
                return None
            unknown = False
            for item in items:
                result = compare(value, item(r, c))
                if result == 0:
                    return True
                unknown = unknown or result is None
            return None if unknown else False
        return f, SqlType("bit")
    if kind == "insub":
        fa, _ = compile_expr(node[1], scope, ctx, aggregates)
        result = run_select(node[2][1], ctx)
        if len(result.columns) != 1:
            raise SqlError(116, "Only one expression can be specified in the select list when "
                           "the subquery is not introduced with EXISTS.")
        values = [row[0] for row in result.rows]

        def f(r, c):
            value = fa(r, c)
            if value is None:
                return None
            return any(compare(value, v) == 0 for v in values)
        return f, SqlType("bit")
    if kind == "exists":
        found = bool(run_select(node[1][1], ctx).rows)
        return (lambda r, c: found), SqlType("bit")
    if kind == "subquery":
        result = run_select(node[1][1], ctx)
        if len(result.columns) != 1:
            raise SqlError(116, "Only one expression can be specified in the select list when "
                           "the subquery is not introduced with EXISTS.")
        if len(result.rows) > 1:
            raise SqlError(512, "Subquery returned more than 1 value. This is not permitted "
                           "when the subquery follows =, !=, <, <= , >, >= or when the "
                           "subquery is used as an expression.")
        value = result.rows[0][0] if result.rows else None
        return (lambda r, c: value), result.columns[0][1]
    if kind == "between":
        fa, _ = compile_expr(node[1], scope, ctx, aggregates)
        fl, _ = compile_expr(node[2], scope, ctx, aggregates)
        fh, _ = compile_expr(node[3], scope, ctx, aggregates)

        def f(r, c):
            value = fa(r, c)
            low, high = compare(value, fl(r, c)), compare(value, fh(r, c))
            if low is None or high is None:
                return None
            return low >= 0 and high <= 0
        return f, SqlType("bit")
    if kind == "isnull":
        fa, _ = compile_expr(node[1], scope, ctx, aggregates)
        negated = node[2]
        return (lambda r, c: (fa(r, c) is None) != negated), SqlType("bit")
    if kind == "arith":
        op = node[1]
        fa, ta = compile_expr(node[2], scope, ctx, aggregates)
        fb, tb = compile_expr(node[3], scope, ctx, aggregates)
        t = result_type(op, ta, tb)
        if op in ("&", "|", "^"):
            def f(r, c):
                a, b = fa(r, c), fb(r, c)
                if a is None or b is None:
                    return None
                a, b = int(a), int(b)
                return a & b if op == "&" else a | b if op == "|" else a ^ b
            return f, SqlType("int")
        return (lambda r, c: arithmetic(op, fa(r, c), fb(r, c))), t
    if kind == "cast":
        fa, _ = compile_expr(node[1], scope, ctx, aggregates)
        t, lenient = node[2], node[3]

        def f(r, c):
            try:
                return convert(fa(r, c), t, explicit=True)
            except SqlError:
                if lenient:
                    return None
                raise
        return f, t
    if kind == "case":
        subject = compile_expr(node[1], scope, ctx, aggregates)[0] if node[1] else None
        branches = [(compile_expr(w, scope, ctx, aggregates)[0],
                     compile_expr(v, scope, ctx, aggregates)) for w, v in node[2]]
        default = compile_expr(node[3], scope, ctx, aggregates) if node[3] else None
        t = branches[0][1][1]

        def f(r, c):
            for when, (value, _) in branches:
                if subject:
                    hit = compare(subject(r, c), when(r, c)) == 0
                else:
                    hit = truth(when(r, c))
                if hit:
                    return value(r, c)
            return default[0](r, c) if default else None
        return f, t
    if kind == "call":
        return compile_call(node, scope, ctx, aggregates)
    raise SqlError(102, "Incorrect syntax.", 15)


def compile_call(node, scope, ctx, aggregates):
    _, name, args, distinct = node
    if name in AGGREGATES:
        if aggregates is None:
            raise SqlError(147, "An aggregate may not appear in the WHERE clause unless it is "
                           "in a subquery contained in a HAVING clause or a select list, and "
                           "the column being aggregated is an outer reference.")
        if len(args) != 1:
            raise SqlError(174, "The %s function requires 1 argument(s)." % name, 15)
        if args[0] == ("star",):
            if name not in ("count", "count_big"):
                raise syntax_error("*")
            arg, t = None, SqlType("int")
        else:
            arg, t = compile_expr(args[0], scope, ctx, None)
        slot = len(aggregates)
        aggregates.append((name, arg, distinct))
        result = {"count": SqlType("int"), "count_big": SqlType("bigint")}.get(name)
        if result is None:
            if name in ("sum", "avg") and t.kind in ("int", "bit"):
                result = SqlType("int") if t.name != "bigint" else t
            elif name in ("sum", "avg") and t.kind == "numeric":
                result = SqlType("numeric", precision=38, scale=t.scale if name == "sum"
                                 else max(t.scale, 6))
            else:
                result = t
        return (lambda r, c: c.aggregates[slot]), result
    compiled = [compile_expr(a, scope, ctx, aggregates) for a in args]
    fs = [f for f, _ in compiled]
    ts = [t for _, t in compiled]
    session, server = ctx.session, ctx.server

    def need(low, high=None):
        high = low if high is None else high
        if not low <= len(args) <= high:
            raise SqlError(174, "The %s function requires %d argument(s)." % (name, low), 15)

    def text_type(t):
        return t if t.kind == "text" else SqlType("nvarchar", 4000)

    def nullsafe(f):
        def g(r, c):
            values = [x(r, c) for x in fs]
            if values[0] is None:
                return None
            return f(*values)
        return g

    if name in ("lower", "upper", "ltrim", "rtrim", "trim"):
        need(1)
        op = {"lower": str.lower, "upper": str.upper, "ltrim": lambda s: s.lstrip(" "),
              "rtrim": lambda s: s.rstrip(" "), "trim": lambda s: s.strip(" ")}[name]
        return nullsafe(lambda v: op(convert(v, text_type(ts[0])))), text_type(ts[0])
    if name == "substring":
        need(3)

        def f(r, c):
            value, start, length = (x(r, c) for x in fs)
            if value is None or start is None or length is None:
                return None
            start, length = int(start), int(length)
            if length < 0:
                raise SqlError(537, "Invalid length parameter passed to the LEFT or SUBSTRING "
                               "function.")
            begin = max(start, 1)
            end = start + length
            if end <= begin:
                return value[:0]
            return value[begin - 1:end - 1]
        t = ts[0] if ts[0].kind in ("text", "binary") else SqlType("varchar", 8000)
        return f, t
    if name in ("left", "right"):
        need(2)

        def f(r, c):
            value, n = fs[0](r, c), fs[1](r, c)
            if value is None or n is None:
                return None
            value = value if isinstance(value, (str, bytes)) else convert(value, SqlType(
                "varchar", 8000))
            n = int(n)
            if n < 0:
                raise SqlError(537, "Invalid length parameter passed to the %s function."
                               % name.upper())
            return value[:n] if name == "left" else (value[len(value) - n:] if n else value[:0])
        return f, text_type(ts[0])
    if name in ("len", "datalength"):
        need(1)

        def f(r, c):
            value = fs[0](r, c)
            if value is None:
                return None
            if name == "len":
                return len(convert(value, SqlType("nvarchar", -1)).rstrip(" "))
            if isinstance(value, bytes):
                return len(value)
            if isinstance(value, str):
                return len(value.encode("utf-16-le")) if ts[0].unicode or ts[0].kind != "text" \
                    else len(value.encode(CODEPAGE, "replace"))
            return {"int": INT_SIZES.get(ts[0].name, 4), "bit": 1}.get(ts[0].kind, 8)
        return f, SqlType("int")
    if name in ("isnull", "coalesce"):
        if name == "isnull":
            need(2)
        elif not args:
            need(2, 99)

        def f(r, c):
            for x in fs:
                value = x(r, c)
                if value is not None:
                    return value
            return None
        return f, ts[0]
    if name == "nullif":
        need(2)

        def f(r, c):
            a, b = fs[0](r, c), fs[1](r, c)
            return None if compare(a, b) == 0 else a
        return f, ts[0]
    if name in ("schema_name", "user_name", "current_user"):
        return (lambda r, c: "dbo"), SqlType("nvarchar", 128)
    if name in ("suser_sname", "suser_name", "system_user"):
        return (lambda r, c: server.user), SqlType("nvarchar", 128)
    if name == "db_name":
        need(0, 1)
        return (lambda r, c: session.database), SqlType("nvarchar", 128)
    if name == "object_id":
        need(1, 2)

        def f(r, c):
            value = fs[0](r, c)
            if value is None:
                return None
            found = lookup_table(str(value), ctx, quiet=True)
            return None if found is None else (zlib.crc32(fold(found.name).encode()) & 0x3FFFFFFF)
        return f, SqlType("int")
    if name in ("databaseproperty", "databasepropertyex"):
        need(2)

        def f(r, c):
            db_name, prop = fs[0](r, c), fs[1](r, c)
            if db_name is None or prop is None:
                return None
            db = server.database(str(db_name))
            if db is None:
                return None
            prop = str(prop).lower()
            if name == "databaseproperty":
                if prop == "issingleuser":
                    return 1 if db.single_user else 0
                if prop in ("isoffline", "isreadonly", "isinrecovery", "isinload",
                            "issuspect", "isshutdown", "isemergencymode", "isdetached",
                            "isinstandby", "isdbonly", "isnotrecovered"):
                    return 0
                return None
            if prop == "useraccess":
                return "SINGLE_USER" if db.single_user else "MULTI_USER"
            if prop == "status":
                return "ONLINE"
            if prop == "collation":
                return COLLATION_NAME
            return None
        return f, SqlType("int") if name == "databaseproperty" else SqlType("nvarchar", 128)
    if name in ("getdate", "current_timestamp", "sysdatetime"):
        return (lambda r, c: datetime.datetime.now().replace(microsecond=0)), SqlType("datetime")
    if name == "newid":
        return (lambda r, c: str(uuid.uuid4()).upper()), SqlType("uniqueidentifier")
    if name in ("abs",):
        need(1)
        return nullsafe(lambda v: abs(v)), ts[0]
    if name in ("replace",):
        need(3)

        def f(r, c):
            values = [x(r, c) for x in fs]
            if any(v is None for v in values):
                return None
            text, old, new = (convert(v, SqlType("nvarchar", -1)) for v in values)
            if not old:
                return text
            return re.sub(re.escape(old), lambda m: new, text, flags=re.I)
        return f, text_type(ts[0])
    if name == "charindex":
        need(2, 3)

        def f(r, c):
            values = [x(r, c) for x in fs]
            if values[0] is None or values[1] is None:
                return None
            start = int(values[2]) - 1 if len(values) > 2 and values[2] else 0
            return fold(str(values[1])).find(fold(str(values[0])), max(start, 0)) + 1
        return f, SqlType("int")
    raise SqlError(195, "'%s' is not a recognized built-in function name." % name, 15)


# --- Tables by name -------------------------------------------------------------------------

def text_col(name, length=128, nullable=False):
    return Column(name, SqlType("nvarchar", length), nullable)


def int_col(name, type_name="int", nullable=True):
    return Column(name, SqlType(type_name), nullable)


def information_schema(view, db):
    view = view.lower()
    schema, catalog = "dbo", db.name
    tables = sorted(db.tables.values(), key=lambda t: fold(t.name))
    if view == "tables":
        columns = [text_col("TABLE_CATALOG", nullable=True), text_col("TABLE_SCHEMA", nullable=True),
                   text_col("TABLE_NAME"), Column("TABLE_TYPE", SqlType("varchar", 10), True)]
        rows = [[catalog, t.schema, t.name, t.kind] for t in tables]
    elif view == "columns":
        columns = [text_col("TABLE_CATALOG", nullable=True), text_col("TABLE_SCHEMA", nullable=True),
                   text_col("TABLE_NAME"), text_col("COLUMN_NAME", nullable=True),
                   int_col("ORDINAL_POSITION"), text_col("COLUMN_DEFAULT", 4000, True),
                   Column("IS_NULLABLE", SqlType("varchar", 3), True),
                   text_col("DATA_TYPE", nullable=True), int_col("CHARACTER_MAXIMUM_LENGTH"),
                   int_col("CHARACTER_OCTET_LENGTH"), int_col("NUMERIC_PRECISION", "tinyint"),
                   int_col("NUMERIC_PRECISION_RADIX", "smallint"), int_col("NUMERIC_SCALE"),
                   int_col("DATETIME_PRECISION", "smallint"),
                   text_col("CHARACTER_SET_CATALOG", nullable=True),
                   text_col("CHARACTER_SET_SCHEMA", nullable=True),
                   text_col("CHARACTER_SET_NAME", nullable=True),
                   text_col("COLLATION_CATALOG", nullable=True),
                   text_col("COLLATION_SCHEMA", nullable=True),
                   text_col("COLLATION_NAME", nullable=True),
                   text_col("DOMAIN_CATALOG", nullable=True), text_col("DOMAIN_SCHEMA", nullable=True),
                   text_col("DOMAIN_NAME", nullable=True)]
        rows = []
        for t in tables:
            for i, c in enumerate(t.columns):
                rows.append([catalog, t.schema, t.name, c.name, i + 1, None,
                             "YES" if c.nullable else "NO", c.type.name] +
                            catalog_numbers(c.type) + [None, None, None])
    elif view == "table_constraints":
        columns = [text_col("CONSTRAINT_CATALOG", nullable=True),
                   text_col("CONSTRAINT_SCHEMA", nullable=True), text_col("CONSTRAINT_NAME"),
                   text_col("TABLE_CATALOG", nullable=True), text_col("TABLE_SCHEMA", nullable=True),
                   text_col("TABLE_NAME"), Column("CONSTRAINT_TYPE", SqlType("varchar", 11), True),
                   Column("IS_DEFERRABLE", SqlType("varchar", 2), False),
                   Column("INITIALLY_DEFERRED", SqlType("varchar", 2), False)]
        rows = [[catalog, schema, "PK_" + t.name, catalog, schema, t.name, "PRIMARY KEY", "NO",
                 "NO"] for t in tables if t.key]
    elif view == "key_column_usage":
        columns = [text_col("CONSTRAINT_CATALOG", nullable=True),
                   text_col("CONSTRAINT_SCHEMA", nullable=True), text_col("CONSTRAINT_NAME"),
                   text_col("TABLE_CATALOG", nullable=True), text_col("TABLE_SCHEMA", nullable=True),
                   text_col("TABLE_NAME"), text_col("COLUMN_NAME", nullable=True),
                   int_col("ORDINAL_POSITION", nullable=False)]
        rows = []
        for t in tables:
            for i, k in enumerate(t.key):
                ci = t.column_index(k)
                rows.append([catalog, schema, "PK_" + t.name, catalog, schema, t.name,
                             t.columns[ci].name if ci is not None else k, i + 1])
    elif view == "schemata":
        columns = [text_col("CATALOG_NAME", nullable=True), text_col("SCHEMA_NAME"),
                   text_col("SCHEMA_OWNER", nullable=True)]
        rows = [[catalog, s, s] for s in ("dbo", "INFORMATION_SCHEMA", "sys", "guest")]
    else:
        return None
    return Table(view.upper(), columns, rows, kind="VIEW", writable=False,
                 schema="INFORMATION_SCHEMA")


def catalog_numbers(t):
    """CHARACTER_MAXIMUM_LENGTH .. DATETIME_PRECISION, CHARACTER_SET_CATALOG, ..._SCHEMA,
    ..._NAME, COLLATION_CATALOG, ..._SCHEMA, ..._NAME."""
    k = t.kind
    none6 = [None] * 6
    if k == "text":
        if t.name == "ntext":
            chars, octets = 1073741823, 2147483646
        elif t.name == "text":
            chars, octets = 2147483647, 2147483647
        else:
            chars = t.length
            octets = -1 if t.length == -1 else t.length * (2 if t.unicode else 1)
        return [chars, octets, None, None, None, None, None, None,
                "UNICODE" if t.unicode else CODEPAGE, None, None, COLLATION_NAME]
    if k == "binary":
        if t.name == "timestamp":
            return [None] * 6 + none6
        length = 2147483647 if t.name == "image" else t.length
        return [length, length, None, None, None, None] + none6
    if k in ("int", "bit"):
        if k == "bit":
            return [None] * 6 + none6
        precision = {"tinyint": 3, "smallint": 5, "int": 10, "bigint": 19}[t.name]
        return [None, None, precision, 10, 0, None] + none6
    if k == "numeric":
        return [None, None, t.precision, 10, t.scale, None] + none6
    if k == "float":
        return [None, None, 53 if t.name == "float" else 24, 2, None, None] + none6
    if k == "datetime":
        return [None, None, None, None, None, 3] + none6
    return [None] * 6 + none6


def sysdatabases(server):
    columns = [text_col("name"), int_col("dbid", "smallint"), Column("sid", SqlType(
        "varbinary", 85), True), int_col("mode", "smallint"), int_col("status"),
        int_col("status2"), Column("crdate", SqlType("datetime"), False),
        Column("reserved", SqlType("datetime"), False), int_col("category"),
        int_col("cmptlevel", "tinyint"), text_col("filename", 260, True),
        int_col("version", "smallint")]
    created = datetime.datetime(2024, 1, 1)
    rows = []
    for i, db in enumerate(ordered_databases(server)):
        status = 4096 if db.single_user else 65536
        rows.append([db.name, i + 1, b"\x01", 0, status, 1090519040, created, created, 0, 160,
                     "/var/opt/mssql/data/%s.mdf" % db.name, 957])
    return Table("sysdatabases", columns, rows, kind="VIEW", writable=False)


def ordered_databases(server):
    system = [server.databases[fold(n)] for n in ("master", "tempdb", "model", "msdb")]
    return system + [db for db in server.databases.values() if db not in system]


def sys_view(name, server, db):
    if name == "databases":
        columns = [text_col("name"), int_col("database_id", nullable=False),
                   int_col("user_access", "tinyint"), text_col("user_access_desc", 60, True),
                   int_col("state", "tinyint"), text_col("state_desc", 60, True),
                   text_col("collation_name", 128, True)]
        rows = [[d.name, i + 1, 1 if d.single_user else 0,
                 "SINGLE_USER" if d.single_user else "MULTI_USER", 0, "ONLINE", COLLATION_NAME]
                for i, d in enumerate(ordered_databases(server))]
        return Table("databases", columns, rows, kind="VIEW", writable=False, schema="sys")
    if name in ("tables", "objects"):
        columns = [text_col("name"), int_col("object_id", nullable=False),
                   int_col("schema_id", nullable=False), Column("type", SqlType("char", 2), True),
                   text_col("type_desc", 60, True)]
        rows = [[t.name, zlib.crc32(fold(t.name).encode()) & 0x3FFFFFFF, 1, "U ", "USER_TABLE"]
                for t in sorted(db.tables.values(), key=lambda t: fold(t.name))]
        return Table(name, columns, rows, kind="VIEW", writable=False, schema="sys")
    return None


def lookup_table(parts, ctx, quiet=False):
    """The table of a [database.][schema.]name; None with quiet when there is none."""
    if isinstance(parts, str):
        parts = [p.strip("[]") for p in parts.split(".")]
    shown = ".".join(parts)
    if len(parts) > 3 or not parts[-1]:
        if quiet:
            return None
        raise invalid_object(shown)
    name = parts[-1]
    schema = parts[-2] if len(parts) >= 2 else ""
    db = ctx.db
    if len(parts) == 3 and parts[0]:
        db = ctx.server.database(parts[0])
        if db is None:
            if quiet:
                return None
            raise invalid_object(shown)
    found = None
    s = fold(schema)
    if s == "information_schema":
        found = information_schema(name, db)
    elif s == "sys":
        found = sys_view(fold(name), ctx.server, db)
        if found is None and fold(name) == "sysdatabases":
            found = sysdatabases(ctx.server)
    elif s in ("", "dbo"):
        found = db.tables.get(fold(name))
        if found is None and fold(name) == "sysdatabases":
            found = sysdatabases(ctx.server)
    if found is None and not quiet:
        raise invalid_object(shown)
    return found


# --- Statements ---------------------------------------------------------------------------

def bind_sources(from_list, ctx):
    sources, joins = [], []
    for item, item_joins in from_list:
        first = source_of(item, ctx)
        sources.append(first)
        joins.append(("cross" if len(sources) > 1 else "first", len(sources) - 1, None))
        for kind, other, on in item_joins:
            sources.append(source_of(other, ctx))
            joins.append((kind, len(sources) - 1, on))
    return sources, joins


def source_of(item, ctx):
    if item[0] == "derived":
        result = run_select(item[1][1], ctx)
        columns = [Column(name or "", t, nullable) for name, t, nullable in result.columns]
        return Source(item[2], Table(item[2], columns, result.rows, writable=False))
    table = lookup_table(item[1], ctx)
    return Source(item[2], table)


def run_select(s, ctx):
    sources, joins = bind_sources(s["from"], ctx)
    scope = Scope(sources)
    rows = [()]
    for kind, index, on in joins:
        table_rows = sources[index].table.rows
        if kind in ("first", "cross"):
            rows = [r + (t,) for r in rows for t in table_rows]
            continue
        condition = compile_expr(on, Scope(sources[:index + 1]), ctx)[0]
        joined = []
        for r in rows:
            matched = False
            for t in table_rows:
                candidate = r + (t,)
                if truth(condition(candidate, ctx)):
                    joined.append(candidate)
                    matched = True
            if not matched and kind == "left":
                joined.append(r + (None,))
        rows = joined
    if s["where"] is not None:
        condition = compile_expr(s["where"], scope, ctx)[0]
        rows = [r for r in rows if truth(condition(r, ctx))]

    aggregates = []
    items = []  # (name, function, type, nullable)
    for item in s["items"]:
        if item[0] == "star":
            if not sources:
                raise SqlError(263, "Must specify table to select from.")
            chosen = sources
            if item[1]:
                q = fold(item[1][-1])
                chosen = [src for src in sources if q in (fold(src.alias or ""),
                                                          fold(src.table.name))]
                if not chosen:
                    raise SqlError(4104, "The multi-part identifier \"%s\" could not be bound."
                                   % ".".join(item[1]))
            for src in chosen:
                si = sources.index(src)
                for ci, column in enumerate(src.table.columns):
                    items.append((column.name, (lambda si, ci: lambda r, c:
                                                None if r[si] is None else r[si][ci])(si, ci),
                                  column.type, column.nullable))
            continue
        f, t = compile_expr(item[1], scope, ctx, aggregates)
        name = item[2]
        nullable = True
        if name is None:
            name = item[1][2] if item[1][0] == "col" else ""
            if item[1][0] == "col":
                si, ci, column = scope.resolve(item[1][1], item[1][2])
                name, nullable = column.name, column.nullable
        items.append((name, f, t, nullable))

    # Sort keys and HAVING may hold aggregates of their own: compiled before grouping.
    names = [fold(name) for name, _, _, _ in items]
    order_keys = []
    for expression, desc in s["order"]:
        if expression[0] == "lit" and isinstance(expression[1], int):
            position = expression[1]
            if not 1 <= position <= len(items):
                raise SqlError(108, "The ORDER BY position number %d is out of range of the "
                               "number of items in the select list." % position, 15)
            order_keys.append((position - 1, None, desc))
        elif expression[0] == "col" and not expression[1] and \
                names.count(fold(expression[2])) == 1:
            order_keys.append((names.index(fold(expression[2])), None, desc))
        else:
            order_keys.append((None, compile_expr(expression, scope, ctx, aggregates)[0], desc))
    having = compile_expr(s["having"], scope, ctx, aggregates)[0] if s["having"] else None

    if s["group"] or aggregates:
        keys = [compile_expr(g, scope, ctx)[0] for g in s["group"]]
        groups, order = {}, []
        for r in rows:
            key = tuple(sort_key(k(r, ctx)) for k in keys)
            if key not in groups:
                groups[key] = []
                order.append(key)
            groups[key].append(r)
        if not keys and not order:
            order, groups = [()], {(): []}
        output = []
        for key in order:
            members = groups[key]
            ctx.aggregates = [aggregate(name, f, distinct, members, ctx)
                              for name, f, distinct in aggregates]
            sample = members[0] if members else tuple(None for _ in sources)
            if having and not truth(having(sample, ctx)):
                continue
            output.append((sample, [f(sample, ctx) for _, f, _, _ in items], ctx.aggregates))
    else:
        if having:
            rows = [r for r in rows if truth(having(r, ctx))]
        output = [(r, [f(r, ctx) for _, f, _, _ in items], None) for r in rows]

    for position, f, desc in reversed(order_keys):
        if f is None:
            key = (lambda p: lambda entry: sort_key(entry[1][p]))(position)
        else:
            def key(entry, f=f):
                ctx.aggregates = entry[2]
                return sort_key(f(entry[0], ctx))
        output.sort(key=(lambda k: lambda entry: Descending(k(entry)))(key) if desc else key)
    values = [entry[1] for entry in output]
    if s["distinct"]:
        seen, unique = set(), []
        for row in values:
            key = tuple(sort_key(v) for v in row)
            if key not in seen:
                seen.add(key)
                unique.append(row)
        values = unique
    if s["top"] is not None:
        count = compile_expr(s["top"], None, ctx)[0]((), ctx)
        values = values[:max(int(count or 0), 0)]
    columns = [(name, t, nullable) for name, _, t, nullable in items]
    return ResultSet(columns, [[convert(v, t) for v, (_, t, _) in zip(row, columns)]
                               for row in values])


def aggregate(name, f, distinct, rows, ctx):
    if f is None:
        return len(rows)
    values = [v for v in (f(r, ctx) for r in rows) if v is not None]
    if distinct:
        seen, unique = set(), []
        for v in values:
            key = sort_key(v)
            if key not in seen:
                seen.add(key)
                unique.append(v)
        values = unique
    if name in ("count", "count_big"):
        return len(values)
    if not values:
        return None
    if name == "min":
        return min(values, key=sort_key)
    if name == "max":
        return max(values, key=sort_key)
    total = values[0]
    for v in values[1:]:
        total = arithmetic("+", total, v)
    if name == "sum":
        return total
    if isinstance(total, int):
        return arithmetic("/", total, len(values))
    return total / len(values)


def writable_table(parts, ctx):
    table = lookup_table(parts, ctx)
    if not table.writable:
        raise SqlError(259, "Ad hoc updates to system catalogs are not allowed.")
    db = ctx.db
    if len(parts) == 3 and parts[0]:
        db = ctx.server.database(parts[0])
    return db, table


def check_row(table, db, row, verb):
    for column, value in zip(table.columns, row):
        if value is None and not column.nullable:
            raise SqlError(515, "Cannot insert the value NULL into column '%s', table "
                           "'%s.dbo.%s'; column does not allow nulls. %s fails."
                           % (column.name, db.name, table.name, verb))


def check_key(table, rows):
    if not table.key:
        return
    indexes = [table.column_index(k) for k in table.key]
    seen = set()
    for row in rows:
        key = tuple(sort_key(row[i]) for i in indexes)
        if key in seen:
            shown = ", ".join(str(row[i]) for i in indexes)
            raise SqlError(2627, "Violation of PRIMARY KEY constraint 'PK_%s'. Cannot insert "
                           "duplicate key in object 'dbo.%s'. The duplicate key value is (%s)."
                           % (table.name, table.name, shown), 14)
        seen.add(key)


def run_update(stmt, ctx):
    _, parts, sets, where = stmt
    db, table = writable_table(parts, ctx)
    scope = Scope([Source(None, table)])
    assignments = []
    for name, expression in sets:
        index = table.column_index(name)
        if index is None:
            raise SqlError(207, "Invalid column name '%s'." % name)
        if table.columns[index].identity:
            raise SqlError(8102, "Cannot update identity column '%s'." % table.columns[index].name)
        assignments.append((index, compile_expr(expression, scope, ctx)[0]))
    condition = compile_expr(where, scope, ctx)[0] if where is not None else None
    changed = []
    for position, row in enumerate(table.rows):
        if condition and not truth(condition((row,), ctx)):
            continue
        new = list(row)
        for index, f in assignments:
            column = table.columns[index]
            new[index] = convert(f((row,), ctx), column.type, explicit=False,
                                 column=(table.name, column.name))
        check_row(table, db, new, "UPDATE")
        changed.append((position, new))
    rows = list(table.rows)
    for position, new in changed:
        rows[position] = new
    check_key(table, rows)
    ctx.session.touch(db, table)
    table.rows[:] = rows
    return Outcome(0xC5, count=len(changed))


def run_insert(stmt, ctx):
    _, parts, names, source = stmt
    db, table = writable_table(parts, ctx)
    if names is None:
        indexes = [i for i, c in enumerate(table.columns) if not c.identity]
    else:
        indexes = []
        for name in names:
            index = table.column_index(name)
            if index is None:
                raise SqlError(207, "Invalid column name '%s'." % name)
            if table.columns[index].identity:
                raise SqlError(544, "Cannot insert explicit value for identity column in table "
                               "'%s' when IDENTITY_INSERT is set to OFF." % table.name)
            indexes.append(index)
    if source[0] == "values":
        values = []
        for row in source[1]:
            if row and len(row) != len(indexes):
                raise SqlError(110 if len(row) < len(indexes) else 109,
                               "There are %s columns in the INSERT statement than values "
                               "specified in the VALUES clause. The number of values in the "
                               "VALUES clause must match the number of columns specified in "
                               "the INSERT statement."
                               % ("more" if len(row) < len(indexes) else "fewer"), 15)
            values.append([compile_expr(e, None, ctx)[0]((), ctx) for e in row])
    else:
        result = run_select(source[1][1], ctx)
        if len(result.columns) != len(indexes):
            raise SqlError(120, "The select list for the INSERT statement contains %s items "
                           "than the insert list." % ("fewer" if len(result.columns) <
                                                      len(indexes) else "more"), 15)
        values = result.rows
    new_rows = []
    next_identity = table.next_identity
    for given in values:
        row = []
        for i, column in enumerate(table.columns):
            if column.identity:
                row.append(next_identity)
                next_identity += column.identity[1]
            elif column.default is not None:
                row.append(convert(compile_expr(column.default, None, ctx)[0]((), ctx),
                                   column.type))
            else:
                row.append(None)
        for index, value in zip(indexes, given if given else []):
            column = table.columns[index]
            row[index] = convert(value, column.type, explicit=False,
                                 column=(table.name, column.name))
        check_row(table, db, row, "INSERT")
        new_rows.append(row)
    check_key(table, table.rows + new_rows)
    ctx.session.touch(db, table)
    table.rows.extend(new_rows)
    table.next_identity = next_identity
    return Outcome(0xC3, count=len(new_rows))


def run_delete(stmt, ctx):
    _, parts, where = stmt
    db, table = writable_table(parts, ctx)
    condition = compile_expr(where, Scope([Source(None, table)]), ctx)[0] \
        if where is not None else None
    kept = [row for row in table.rows if condition and not truth(condition((row,), ctx))]
    count = len(table.rows) - len(kept)
    ctx.session.touch(db, table)
    table.rows[:] = kept
    return Outcome(0xC4, count=count)


def run_create(stmt, ctx):
    _, parts, columns, key = stmt
    db = ctx.db
    if len(parts) == 3 and parts[0]:
        db = ctx.server.database(parts[0])
        if db is None:
            raise SqlError(2702, "Database '%s' does not exist." % parts[0])
    name = parts[-1]
    if fold(name) in db.tables or fold(name) == "sysdatabases":
        raise SqlError(2714, "There is already an object named '%s' in the database." % name)
    names = set()
    for column in columns:
        if fold(column.name) in names:
            raise SqlError(2705, "Column names in each table must be unique. Column name '%s' "
                           "in table '%s' is specified more than once." % (column.name, name))
        names.add(fold(column.name))
    table = Table(name, columns, key=key)
    for k in key:
        index = table.column_index(k)
        if index is None:
            raise SqlError(1911, "Column name '%s' does not exist in the target table or view."
                           % k)
        columns[index].nullable = False
    ctx.session.touch(db, None, name)
    db.add(table)
    return Outcome(0x20)


def run_drop(stmt, ctx):
    _, names, exists = stmt
    for parts in names:
        db = ctx.db
        if len(parts) == 3 and parts[0]:
            db = ctx.server.database(parts[0]) or db
        table = db.tables.get(fold(parts[-1]))
        if table is None:
            if exists:
                continue
            raise SqlError(3701, "Cannot drop the table '%s', because it does not exist or you "
                           "do not have permission." % ".".join(parts), 11)
        if fold(table.name) in ("config", "params") and db is ctx.server.infobase:
            raise SqlError(3701, "Cannot drop the table '%s', because it does not exist or you "
                           "do not have permission." % ".".join(parts), 11)
        ctx.session.touch(db, table)
        del db.tables[fold(table.name)]
    return Outcome(0x20)


TYPE_INFO_ROWS = {-9: ("nvarchar", 4000), 12: ("varchar", 8000), -3: ("varbinary", 8000),
                  -2: ("binary", 8000), 1: ("char", 8000), -8: ("nchar", 4000),
                  93: ("datetime", 23), 4: ("int", 10), -5: ("bigint", 19),
                  5: ("smallint", 5), -6: ("tinyint", 3), -7: ("bit", 1), 2: ("numeric", 38),
                  3: ("decimal", 38), 6: ("float", 53), -10: ("ntext", 1073741823),
                  -1: ("text", 2147483647), -4: ("image", 2147483647)}


def run_exec(stmt, ctx):
    _, name, args = stmt
    if fold(name) in ("sp_datatype_info", "sp_datatype_info_100"):
        values = [compile_expr(a, None, ctx)[0]((), ctx) for a in args]
        wanted = values[0] if values else None
        columns = [("TYPE_NAME", SqlType("nvarchar", 128), False),
                   ("DATA_TYPE", SqlType("smallint"), False),
                   ("PRECISION", SqlType("int"), True)]
        rows = [[t, code, size] for code, (t, size) in TYPE_INFO_ROWS.items()
                if wanted in (None, 0) or code == wanted]
        return Outcome(0xE0, result=ResultSet(columns, rows))
    raise SqlError(2812, "Could not find stored procedure '%s'." % name)


def run_statement(stmt, ctx):
    kind = stmt[0]
    session = ctx.session
    if kind == "select":
        result = run_select(stmt[1], ctx)
        if session.fmtonly:
            result.rows = []
        return Outcome(0xC1, result=result, count=len(result.rows))
    if session.fmtonly and kind in ("update", "insert", "delete", "create", "drop"):
        return Outcome(0x20)
    if kind == "update":
        return run_update(stmt, ctx)
    if kind == "insert":
        return run_insert(stmt, ctx)
    if kind == "delete":
        return run_delete(stmt, ctx)
    if kind == "create":
        return run_create(stmt, ctx)
    if kind == "drop":
        return run_drop(stmt, ctx)
    if kind == "exec":
        return run_exec(stmt, ctx)
    if kind == "begin":
        return Outcome(0xD4, tokens=session.begin())
    if kind == "commit":
        if not session.trancount:
            raise SqlError(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN "
                           "TRANSACTION.")
        return Outcome(0xD5, tokens=session.commit())
    if kind == "rollback":
        if not session.trancount:
            raise SqlError(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN "
                           "TRANSACTION.")
        return Outcome(0xD2, tokens=session.rollback())
    if kind == "use":
        db = ctx.server.database(stmt[1])
        if db is None:
            raise SqlError(911, "Database '%s' does not exist. Make sure that the name is "
                           "entered correctly." % stmt[1])
        old = session.database
        session.database = db.name
        return Outcome(0x20, tokens=env_text(1, db.name, old) + info_token(
            5701, 2, 0, "Changed database context to '%s'." % db.name))
    if kind == "set":
        words = stmt[1]
        if words[0] == "FMTONLY" and len(words) > 1:
            session.fmtonly = words[1] == "ON"
        if words[0] == "NOCOUNT" and len(words) > 1:
            session.nocount = words[1] == "ON"
        return Outcome(0x20)
    if kind == "alter":
        db = ctx.server.database(stmt[1])
        if db is None:
            raise SqlError(5011, "User does not have permission to alter database '%s', the "
                           "database does not exist, or the database is not in a state that "
                           "allows access checks." % stmt[1], 14)
        if session.trancount:
            raise SqlError(226, "ALTER DATABASE statement not allowed within multi-statement "
                           "transaction.")
        db.single_user = stmt[2]
        return Outcome(0x20)
    raise SqlError(102, "Incorrect syntax.", 15)


# --- TDS tokens -----------------------------------------------------------------------------

def b_varchar(text):
    data = text.encode("utf-16-le")[:510]
    return bytes([len(data) // 2]) + data


def us_varchar(text):
    data = text.encode("utf-16-le")[:131070]
    return struct.pack("<H", len(data) // 2) + data


def env_token(kind, new, old):
    body = bytes([kind]) + new + old
    return b"\xe3" + struct.pack("<H", len(body)) + body


def env_text(kind, new, old):
    return env_token(kind, b_varchar(new), b_varchar(old))


def message_token(token, number, state, cls, text):
    body = struct.pack("<iBB", number, state, cls) + us_varchar(text) + b_varchar(SERVER_NAME) \
        + b_varchar("") + struct.pack("<i", 1)
    return bytes([token]) + struct.pack("<H", len(body)) + body


def info_token(number, state, cls, text):
    return message_token(0xAB, number, state, cls, text)


def error_token(error):
    return message_token(0xAA, error.number, error.state, error.cls, error.message)


def done_token(token, status, command=0, count=0):
    return bytes([token]) + struct.pack("<HHQ", status, command, count)


DONE, DONEPROC, DONEINPROC = 0xFD, 0xFE, 0xFF
MORE, FAILED, COUNTED, ATTENTION = 0x01, 0x02, 0x10, 0x20


def type_info(t):
    k = t.kind
    if k == "int":
        return bytes([0x26, INT_SIZES[t.name]])
    if k == "bit":
        return b"\x68\x01"
    if k == "float":
        return b"\x6d\x08"
    if k == "datetime":
        return b"\x6f\x08"
    if k == "guid":
        return b"\x24\x10"
    if k == "numeric":
        return bytes([0x6C, numeric_size(t.precision), t.precision, t.scale])
    if k == "text":
        fixed = t.name in ("char", "nchar")
        code = (0xEF if fixed else 0xE7) if t.unicode else (0xAF if fixed else 0xA7)
        if t.is_max:
            return bytes([code]) + b"\xff\xff" + COLLATION
        size = t.length * (2 if t.unicode else 1)
        return bytes([code]) + struct.pack("<H", size) + COLLATION
    if k == "binary":
        fixed = t.name in ("binary", "timestamp")
        if t.is_max:
            return b"\xa5\xff\xff"
        return bytes([0xAD if fixed else 0xA5]) + struct.pack("<H", t.length)
    raise SqlError(8009, "Cannot send a value of type %s." % t.name)


def numeric_size(precision):
    return 5 if precision <= 9 else 9 if precision <= 19 else 13 if precision <= 28 else 17


def plp(data):
    if data is None:
        return b"\xff" * 8
    out = [struct.pack("<Q", len(data))]
    for i in range(0, len(data), 32768):
        chunk = data[i:i + 32768]
        out.append(struct.pack("<I", len(chunk)))
        out.append(chunk)
    out.append(b"\0\0\0\0")
    return b"".join(out)


EPOCH_1900 = datetime.datetime(1900, 1, 1)


def encode_value(t, value):
    value = convert(value, t)
    k = t.kind
    if k == "text":
        data = None if value is None else value.encode("utf-16-le" if t.unicode else CODEPAGE,
                                                        "replace")
        if t.is_max:
            return plp(data)
        return b"\xff\xff" if data is None else struct.pack("<H", len(data)) + data
    if k == "binary":
        if t.is_max:
            return plp(value)
        return b"\xff\xff" if value is None else struct.pack("<H", len(value)) + value
    if value is None:
        return b"\x00"
    if k == "int":
        size = INT_SIZES[t.name]
        return bytes([size]) + value.to_bytes(size, "little", signed=t.name != "tinyint")
    if k == "bit":
        return b"\x01" + bytes([value])
    if k == "float":
        return b"\x08" + struct.pack("<d", value)
    if k == "datetime":
        delta = value - EPOCH_1900
        ticks = round((delta.seconds + delta.microseconds / 1e6) * 300)
        days = delta.days
        if ticks >= 300 * 86400:
            days, ticks = days + 1, 0
        return b"\x08" + struct.pack("<iI", days, ticks)
    if k == "guid":
        return b"\x10" + uuid.UUID(value).bytes_le
    if k == "numeric":
        size = numeric_size(t.precision)
        scaled = int(value.scaleb(t.scale).to_integral_value())
        return bytes([size, 1 if scaled >= 0 else 0]) + abs(scaled).to_bytes(size - 1, "little")
    raise SqlError(8009, "Cannot send a value of type %s." % t.name)


def colmetadata_token(columns):
    out = [b"\x81", struct.pack("<H", len(columns))]
    for name, t, nullable in columns:
        out.append(struct.pack("<IH", 0, 0x01 if nullable else 0x00))
        out.append(type_info(t))
        out.append(b_varchar(name))
    return b"".join(out)


def result_tokens(result):
    out = [colmetadata_token(result.columns)]
    types = [t for _, t, _ in result.columns]
    for row in result.rows:
        out.append(b"\xd1")
        for t, value in zip(types, row):
            out.append(encode_value(t, value))
    return b"".join(out)


# --- Reading requests -----------------------------------------------------------------------

class Reader:
    def __init__(self, data, pos=0):
        self.data, self.pos = data, pos

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ProtocolError("the request ends inside a value")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def b_varchar(self):
        return self.take(self.u8() * 2).decode("utf-16-le", "replace")

    def at_end(self):
        return self.pos >= len(self.data)


def skip_all_headers(body):
    if len(body) >= 4:
        total = struct.unpack("<I", body[:4])[0]
        if 4 <= total <= len(body):
            return total
    return 0


def codepage_of(collation):
    if len(collation) < 5:
        return CODEPAGE
    lcid = struct.unpack("<I", collation[:4])[0] & 0xFFFFF
    sort_id = collation[4]
    if sort_id:
        return {0x34: "cp1252", 0x33: "cp1252", 0x36: "cp1252", 0x68: "cp1251",
                0x69: "cp1251", 0x6A: "cp1251"}.get(sort_id, "cp1252")
    return {0x419: "cp1251", 0x422: "cp1251", 0x423: "cp1251", 0x402: "cp1251",
            0x409: "cp1252", 0x407: "cp1252", 0x40C: "cp1252"}.get(lcid & 0xFFFF, "cp1252")


def read_plp(r):
    total = r.u64()
    if total == 0xFFFFFFFFFFFFFFFF:
        return None
    parts = []
    while True:
        n = r.u32()
        if n == 0:
            return b"".join(parts)
        parts.append(r.take(n))


FIXED_TYPES = {0x30: ("tinyint", 1), 0x32: ("bit", 1), 0x34: ("smallint", 2), 0x38: ("int", 4),
               0x7F: ("bigint", 8), 0x3B: ("real", 4), 0x3E: ("float", 8),
               0x3D: ("datetime", 8), 0x3A: ("smalldatetime", 4), 0x3C: ("money", 8),
               0x7A: ("smallmoney", 4)}


def decode_fixed(name, data):
    if name in INT_SIZES:
        return int.from_bytes(data, "little", signed=name != "tinyint")
    if name == "bit":
        return 1 if data[0] else 0
    if name in ("real", "float"):
        return struct.unpack("<f" if len(data) == 4 else "<d", data)[0]
    if name in ("money", "smallmoney"):
        if len(data) == 8:
            high, low = struct.unpack("<iI", data)
            raw = (high << 32) | low
        else:
            raw = struct.unpack("<i", data)[0]
        return decimal.Decimal(raw).scaleb(-4)
    if name == "datetime":
        days, ticks = struct.unpack("<iI", data)
        return EPOCH_1900 + datetime.timedelta(days=days, microseconds=round(ticks * 10000 / 3))
    if name == "smalldatetime":
        days, minutes = struct.unpack("<HH", data)
        return EPOCH_1900 + datetime.timedelta(days=days, minutes=minutes)
    raise ProtocolError("unknown fixed type")


def read_param_value(r):
    """(value, SqlType) of one RPC parameter: TYPE_INFO, then the value."""
    code = r.u8()
    if code == 0x1F:
        return None, SqlType("int")
    if code in FIXED_TYPES:
        name, size = FIXED_TYPES[code]
        return decode_fixed(name, r.take(size)), make_type(name)
    if code in (0x26, 0x68, 0x6D, 0x6E, 0x6F, 0x24):
        size = r.u8()
        n = r.u8()
        data = r.take(n)
        if code == 0x26:
            name = {1: "tinyint", 2: "smallint", 4: "int", 8: "bigint"}.get(size, "bigint")
            return (decode_fixed(name, data) if n else None), SqlType(name)
        if code == 0x68:
            return (decode_fixed("bit", data) if n else None), SqlType("bit")
        if code == 0x6D:
            return (decode_fixed("float", data) if n else None), SqlType("float")
        if code == 0x6E:
            return (decode_fixed("money", data) if n else None), make_type("money")
        if code == 0x6F:
            name = "datetime" if size == 8 else "smalldatetime"
            return (decode_fixed(name, data) if n else None), SqlType("datetime")
        return (str(uuid.UUID(bytes_le=data)).upper() if n == 16 else None), \
            SqlType("uniqueidentifier")
    if code in (0x6A, 0x6C, 0x37, 0x3F):
        r.u8()
        precision, scale = r.u8(), r.u8()
        n = r.u8()
        t = SqlType("numeric", precision=max(precision, 1), scale=scale)
        if not n:
            return None, t
        data = r.take(n)
        magnitude = int.from_bytes(data[1:], "little")
        value = decimal.Decimal(magnitude if data[0] else -magnitude).scaleb(-scale)
        return value, t
    if code == 0x28:
        n = r.u8()
        if not n:
            return None, SqlType("datetime")
        days = int.from_bytes(r.take(3), "little")
        return datetime.datetime(1, 1, 1) + datetime.timedelta(days=days), SqlType("datetime")
    if code in (0x29, 0x2A, 0x2B):
        scale = r.u8()
        n = r.u8()
        if not n:
            return None, SqlType("datetime")
        data = r.take(n)
        time_size = 3 if scale <= 2 else 4 if scale <= 4 else 5
        units = int.from_bytes(data[:time_size], "little")
        moment = datetime.timedelta(microseconds=units * 10 ** 6 // 10 ** scale)
        if code == 0x29:
            return datetime.datetime(1900, 1, 1) + moment, SqlType("datetime")
        days = int.from_bytes(data[time_size:time_size + 3], "little")
        return datetime.datetime(1, 1, 1) + datetime.timedelta(days=days) + moment, \
            SqlType("datetime")
    if code in (0xA7, 0xAF, 0xE7, 0xEF, 0xA5, 0xAD):
        size = r.u16()
        text = code in (0xA7, 0xAF, 0xE7, 0xEF)
        unicode = code in (0xE7, 0xEF)
        collation = r.take(5) if text else b""
        if size == 0xFFFF:
            data = read_plp(r)
            length = -1
        else:
            n = r.u16()
            data = None if n == 0xFFFF else r.take(n)
            length = max(size // (2 if unicode else 1), 1)
        if not text:
            return data, SqlType("varbinary", length)
        value = None if data is None else data.decode("utf-16-le" if unicode else
                                                      codepage_of(collation), "replace")
        return value, SqlType("nvarchar" if unicode else "varchar", length)
    if code in (0x23, 0x63, 0x22):
        r.u32()
        collation = r.take(5) if code != 0x22 else b""
        n = r.u32()
        data = None if n == 0xFFFFFFFF else r.take(n)
        if code == 0x22:
            return data, SqlType("varbinary", -1)
        unicode = code == 0x63
        value = None if data is None else data.decode("utf-16-le" if unicode else
                                                      codepage_of(collation), "replace")
        return value, SqlType("nvarchar" if unicode else "varchar", -1)
    raise SqlError(8009, "The incoming tabular data stream (TDS) remote procedure call (RPC) "
                   "protocol stream is incorrect. Parameter 1: Data type 0x%02X is unknown."
                   % code)


PROCEDURES = {10: "sp_executesql", 11: "sp_prepare", 12: "sp_execute", 13: "sp_prepexec",
              15: "sp_unprepare"}


def read_rpc_calls(body):
    """[(procedure name, [(name, status, value, type)])] of an RPC request."""
    r = Reader(body, skip_all_headers(body))
    calls = []
    while not r.at_end():
        length = r.u16()
        if length == 0xFFFF:
            number = r.u16()
            name = PROCEDURES.get(number, "#%d" % number)
        else:
            name = r.take(length * 2).decode("utf-16-le", "replace")
        r.u16()  # option flags
        params = []
        while not r.at_end() and r.data[r.pos] not in (0x80, 0xFE, 0xFF):
            param_name = r.b_varchar()
            status = r.u8()
            value, t = read_param_value(r)
            params.append((param_name, status, value, t))
        calls.append((name, params))
        if not r.at_end():
            r.u8()
    return calls


# --- Sessions -------------------------------------------------------------------------------

class Session:
    def __init__(self, server, spid):
        self.server, self.spid = server, spid
        self.database = "master"
        self.trancount = 0
        self.undo = None  # {id(table slot): restore function} while a transaction is open
        self.descriptor = 0
        self.fmtonly = False
        self.nocount = False
        self.rowcount = 0
        self.prepared = {}
        self.next_handle = 1

    def touch(self, db, table, name=None):
        """Remembers how a table was before this transaction first changed it."""
        if self.undo is None:
            return
        key = (fold(db.name), fold(table.name if table is not None else name))
        if key in self.undo:
            return
        if table is None:
            self.undo[key] = (db, key[1], None, None, None)
        else:
            self.undo[key] = (db, key[1], table, [list(r) for r in table.rows],
                              table.next_identity)

    def begin(self):
        self.trancount += 1
        if self.trancount > 1:
            return b""
        self.undo = {}
        self.server.next_object += 1
        self.descriptor = self.server.next_object
        return env_token(8, b"\x08" + struct.pack("<Q", self.descriptor), b"\x00")

    def commit(self):
        self.trancount -= 1
        if self.trancount:
            return b""
        self.undo = None
        old = self.descriptor
        self.descriptor = 0
        return env_token(9, b"\x00", b"\x08" + struct.pack("<Q", old))

    def rollback(self):
        if not self.trancount:
            return b""
        for db, name, table, rows, identity in (self.undo or {}).values():
            if table is None:
                db.tables.pop(name, None)
            else:
                table.rows[:] = rows
                table.next_identity = identity
                db.tables[name] = table
        self.trancount = 0
        self.undo = None
        old = self.descriptor
        self.descriptor = 0
        return env_token(10, b"\x00", b"\x08" + struct.pack("<Q", old))


# --- Requests ---------------------------------------------------------------------------------

def run_batch_text(text, ctx, in_procedure):
    """Tokens of every statement of `text`, and whether one failed."""
    done = DONEINPROC if in_procedure else DONE
    try:
        statements = Parser(text).batch()
    except SqlError as e:
        log("error %d: %s in %r" % (e.number, e.message, text))
        return error_token(e) + done_token(done, FAILED | (MORE if in_procedure else 0)), True
    out = []
    for i, stmt in enumerate(statements):
        last = i == len(statements) - 1
        try:
            outcome = run_statement(stmt, ctx)
        except SqlError as e:
            log("error %d: %s in %r" % (e.number, e.message, text))
            out.append(error_token(e))
            out.append(done_token(done, FAILED | (MORE if in_procedure else 0)))
            return b"".join(out), True
        status = MORE if (not last or in_procedure) else 0
        out.append(outcome.tokens)
        count = 0
        if outcome.result is not None:
            out.append(result_tokens(outcome.result))
            status |= COUNTED
            count = len(outcome.result.rows)
        elif outcome.count is not None:
            ctx.session.rowcount = outcome.count
            if not ctx.session.nocount:
                status |= COUNTED
                count = outcome.count
        out.append(done_token(done, status, outcome.command, count))
    if not statements:
        out.append(done_token(done, MORE if in_procedure else 0))
    return b"".join(out), False


def declared_names(declarations):
    if not declarations:
        return []
    return [m.group(1) for m in re.finditer(r"(@\w+)\s+[A-Za-z]", declarations)]


def bind(names, values):
    params = {}
    for i, (name, status, value, t) in enumerate(values):
        key = name or (names[i] if i < len(names) else "@P%d" % (i + 1))
        params[fold(key)] = (value, t)
    return params


def return_value(handle):
    body = struct.pack("<H", 0) + b_varchar("") + b"\x01" + struct.pack("<IH", 0, 0x01) + \
        b"\x26\x04" + b"\x04" + struct.pack("<i", handle)
    return b"\xac" + body


def return_status(value=0):
    return b"\x79" + struct.pack("<i", value)


def run_rpc(calls, session, server):
    out = []
    for index, (name, params) in enumerate(calls):
        more = MORE if index < len(calls) - 1 else 0
        proc = fold(name)
        text, handle, failed = None, None, False
        body = b""
        try:
            if proc == "sp_executesql":
                if not params:
                    raise SqlError(201, "Procedure or function 'sp_executesql' expects "
                                   "parameter '@statement', which was not supplied.")
                text = params[0][2] or ""
                declarations = params[1][2] if len(params) > 1 else None
                values = bind(declared_names(declarations), params[2:])
            elif proc == "sp_prepexec":
                if len(params) < 3:
                    raise SqlError(201, "Procedure or function 'sp_prepexec' expects parameter "
                                   "'@stmt', which was not supplied.")
                declarations, text = params[1][2], params[2][2] or ""
                handle = session.next_handle
                session.next_handle += 1
                session.prepared[handle] = (declarations, text)
                values = bind(declared_names(declarations), params[3:])
            elif proc == "sp_prepare":
                if len(params) < 3:
                    raise SqlError(201, "Procedure or function 'sp_prepare' expects parameter "
                                   "'@stmt', which was not supplied.")
                handle = session.next_handle
                session.next_handle += 1
                session.prepared[handle] = (params[1][2], params[2][2] or "")
                Parser(params[2][2] or "").batch()
            elif proc == "sp_execute":
                wanted = params[0][2] if params else None
                if wanted not in session.prepared:
                    raise SqlError(8179, "Could not find prepared statement with handle %s."
                                   % wanted)
                declarations, text = session.prepared[wanted]
                values = bind(declared_names(declarations), params[1:])
            elif proc == "sp_unprepare":
                session.prepared.pop(params[0][2] if params else None, None)
            elif proc in ("sp_datatype_info", "sp_datatype_info_100"):
                ctx = Context(server, session)
                outcome = run_exec(("exec", proc, [("lit", p[2], p[3]) for p in params]), ctx)
                body = result_tokens(outcome.result) + done_token(
                    DONEINPROC, MORE | COUNTED, 0xC1, len(outcome.result.rows))
            else:
                raise SqlError(2812, "Could not find stored procedure '%s'." % name)
        except SqlError as e:
            log("error %d: %s in %s" % (e.number, e.message, name))
            body = error_token(e) + done_token(DONEINPROC, FAILED | MORE)
            failed = True
            text = None
        if text is not None:
            log("%s: %r" % (name, text))
            body, failed = run_batch_text(text, Context(server, session, values), True)
        out.append(body)
        out.append(return_status(0))
        if handle is not None:
            out.append(return_value(handle))
        out.append(done_token(DONEPROC, more | (FAILED if failed else 0)))
    return b"".join(out)


def run_transaction_request(body, session):
    r = Reader(body, skip_all_headers(body))
    kind = r.u16()
    out = b""
    if kind == 5:
        if not session.trancount:
            out = session.begin()
    elif kind in (7, 8):
        r.b_varchar()
        flags = r.u8() if not r.at_end() else 0
        if session.trancount:
            if kind == 7:
                session.trancount = 1
                out = session.commit()
            else:
                out = session.rollback()
        if flags & 0x01:
            out += session.begin()
    elif kind == 6:
        out = b""
    else:
        e = SqlError(3971, "The server failed to resume the transaction.")
        return error_token(e) + done_token(DONE, FAILED)
    return out + done_token(DONE, 0)


# --- Connections ----------------------------------------------------------------------------

def prelogin_reply():
    return bytes([0x00, 0x00, 0x0B, 0x00, 0x06, 0x01, 0x00, 0x11, 0x00, 0x01, 0xFF,
                  16, 0, 0x10, 0x00, 0x00, 0x00, 0x02])


def read_login(body):
    r = Reader(body)
    if len(body) < 94:
        raise ProtocolError("LOGIN7 is too short")
    packet_size = struct.unpack("<I", body[8:12])[0]

    def field(index):
        offset, length = struct.unpack("<HH", body[36 + 4 * index:40 + 4 * index])
        return r.data[offset:offset + 2 * length] if offset + 2 * length <= len(body) else b""

    user = field(1).decode("utf-16-le", "replace")
    scrambled = field(2)
    password = bytes((((b ^ 0xA5) << 4) & 0xF0) | ((b ^ 0xA5) >> 4) for b in scrambled)
    database = field(8).decode("utf-16-le", "replace")
    return user, password.decode("utf-16-le", "replace"), database, packet_size


class Connection(socketserver.BaseRequestHandler):
    spids = iter(range(51, 1 << 15))
    spid_lock = threading.Lock()

    def setup(self):
        with Connection.spid_lock:
            self.spid = next(Connection.spids)
        self.packet_size = 4096
        self.packet_id = 1

    def handle(self):
        server = self.server.state
        if self.server.silent:
            try:
                while self.request.recv(65536):
                    pass
            except OSError:
                pass
            return
        try:
            self.serve(server)
        except (EOFError, ConnectionError, ProtocolError, OSError) as e:
            log("connection %d closed: %s" % (self.spid, e))

    def recv_exact(self, n):
        data = bytearray()
        while len(data) < n:
            chunk = self.request.recv(n - len(data))
            if not chunk:
                raise EOFError("the client closed the connection")
            data += chunk
        return bytes(data)

    def read_message(self):
        body = bytearray()
        while True:
            header = self.recv_exact(8)
            kind, status, length = header[0], header[1], struct.unpack(">H", header[2:4])[0]
            if length < 8:
                raise ProtocolError("bad packet length")
            body += self.recv_exact(length - 8)
            if len(body) > MAX_MESSAGE:
                raise ProtocolError("the request is too long")
            if status & 0x01 or kind == 0x06:
                return kind, status, bytes(body)

    def send(self, data):
        room = self.packet_size - 8
        position = 0
        while True:
            chunk = data[position:position + room]
            position += room
            last = position >= len(data)
            header = struct.pack(">BBHHBB", 0x04, 0x01 if last else 0x00, len(chunk) + 8,
                                 self.spid, self.packet_id, 0)
            self.packet_id = (self.packet_id + 1) % 256
            self.request.sendall(header + chunk)
            if last:
                return

    def serve(self, server):
        kind, _, _ = self.read_message()
        if kind != 0x12:
            raise ProtocolError("expected PRELOGIN, got type 0x%02X" % kind)
        self.send(prelogin_reply())
        kind, _, body = self.read_message()
        if kind != 0x10:
            raise ProtocolError("expected LOGIN7, got type 0x%02X" % kind)
        session = Session(server, self.spid)
        reply, ok, packet_size = self.login(server, session, body)
        self.send(reply)
        if not ok:
            return
        self.packet_size = packet_size
        while True:
            kind, status, body = self.read_message()
            if kind == 0x06:
                self.send(done_token(DONE, ATTENTION))
                continue
            if status & 0x18:
                session.fmtonly = session.nocount = False
            if kind not in (0x01, 0x03, 0x0E):
                raise ProtocolError("unexpected message type 0x%02X" % kind)
            with server.lock:
                try:
                    tokens = self.answer(kind, body, session, server)
                except (SqlError, ProtocolError) as e:
                    if isinstance(e, ProtocolError):
                        e = SqlError(8009, "The incoming tabular data stream (TDS) protocol "
                                     "stream is incorrect: %s." % e)
                    log("error %d: %s" % (e.number, e.message))
                    tokens = error_token(e) + done_token(DONE, FAILED)
                except Exception as e:  # a fault of this responder: reported, not fatal
                    traceback.print_exc()
                    tokens = error_token(SqlError(50000, "tds-responder: %r" % e)) + \
                        done_token(DONE, FAILED)
            self.send(tokens)

    def answer(self, kind, body, session, server):
        if kind == 0x01:
            text = body[skip_all_headers(body):].decode("utf-16-le", "replace")
            log("batch: %r" % text)
            return run_batch_text(text, Context(server, session), False)[0]
        if kind == 0x03:
            return run_rpc(read_rpc_calls(body), session, server)
        return run_transaction_request(body, session)

    def login(self, server, session, body):
        user, password, database, requested = read_login(body)
        log("login %r to %r" % (user, database))
        if fold(user) != fold(server.user) or password != server.password:
            e = SqlError(18456, "Login failed for user '%s'." % user, 14)
            return error_token(e) + done_token(DONE, FAILED), False, 4096
        db = server.database(database or "master")
        if db is None:
            first = SqlError(4060, 'Cannot open database "%s" requested by the login. The '
                             "login failed." % database, 11)
            second = SqlError(18456, "Login failed for user '%s'." % user, 14)
            return error_token(first) + error_token(second) + done_token(DONE, FAILED), \
                False, 4096
        session.database = db.name
        packet_size = requested if 512 <= requested <= 32767 else 4096
        loginack = b"\x01" + bytes([0x74, 0x00, 0x00, 0x04]) + b_varchar(PROGRAM_NAME) + \
            bytes([16, 0, 0x10, 0x00])
        reply = b"".join([
            env_text(1, db.name, "master"),
            info_token(5701, 2, 0, "Changed database context to '%s'." % db.name),
            env_token(7, bytes([len(COLLATION)]) + COLLATION, b"\x00"),
            env_text(2, "us_english", ""),
            info_token(5703, 1, 0, "Changed language setting to us_english."),
            b"\xad" + struct.pack("<H", len(loginack)) + loginack,
            env_text(4, str(packet_size), "4096"),
            done_token(DONE, 0),
        ])
        return reply, True, packet_size


class Listener(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    summary, usage, details = __doc__.split("\n\n", 2)
    parser = argparse.ArgumentParser(
        description=summary + "\n\n" + details, formatter_class=argparse.RawTextHelpFormatter,
        usage=usage.split(": ", 1)[1].replace("tds-responder.py", "%(prog)s"))
    parser.add_argument("--infobase", required=True, metavar="DIR")
    parser.add_argument("--database", required=True, metavar="NAME")
    parser.add_argument("--port", required=True, type=int, metavar="P")
    parser.add_argument("--user", required=True, metavar="U")
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()
    if not os.path.isdir(args.infobase):
        parser.error("no folder %s" % args.infobase)
    if fold(args.database) in SYSTEM_DATABASES:
        parser.error("%s is a system database" % args.database)
    if not 0 <= args.port <= 65535:
        parser.error("port %d is out of range" % args.port)
    state = Server(args.infobase, args.database, args.user,
                   os.environ.get("TDS_RESPONDER_PASSWORD", ""))
    listener = Listener(("127.0.0.1", args.port), Connection)
    listener.state = state
    listener.silent = args.silent
    print(listener.server_address[1], flush=True)
    try:
        listener.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        listener.server_close()


if __name__ == "__main__":
    main()
