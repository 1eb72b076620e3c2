"""A translation table as the module reads it from its own file: the marker,
then <key>="<text>" lines, the key being the CRC-32 of a kind byte ('s'
message, '$' window text), the dialog name and the untranslated text."""
import zlib


def key(kind, context, text):
    return "%08x" % zlib.crc32((kind + context + text).encode("latin-1"))


def table(messages=(), window_texts=(), scales=()):
    lines = ["***" + "messages" + "** test table"]
    for text, translated in messages:
        lines.append('%s="%s"' % (key("s", "", text), translated))
    for dialog, text, translated in window_texts:
        lines.append('%s="%s"' % (key("$", dialog, text), translated))
    for dialog, value in scales:
        lines.append('%s="%s"' % (key("$", dialog, ""), value))
    return ("\r\n".join(lines) + "\r\n").encode("latin-1")
