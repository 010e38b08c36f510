"""Random pages that hide, wrap and write the plug-in's tags in the ways HTML allows, each with
what a browser's parser (html5lib) makes of it: the first <embed>, or <object> of the control,
by where its start tag stands, that is not in a template or in SVG or MathML, with the object's
params (those whose nearest object it is), an object that the page ends in included.

Prints one line a page: the page, the kind (none, object, embed), the attributes, the params;
the page and every name and value in hex (UTF-8), pairs as NAME:VALUE joined by commas.

Usage: html5_oracle.py SEED COUNT CLASSID
"""

import itertools
import random
import sys

import html5lib

HTML = "{http://www.w3.org/1999/xhtml}"

REFERENCES = ["&amp;", "&amp", "&lt", "&copy;", "&copy", "&copy=1", "&notin;", "&notit;", "&not",
              "&nbsp;", "&AMP;", "&Aacute;", "&hellip;", "&#65;", "&#x41", "&#128;", "&#x9F;",
              "&#150;", "&#xE9;", "&#0;", "&#xD800;", "&#x110000;", "&#99999999999;",
              "&#xFFFFFFFFFF41;", "&#;", "&bogus;", "&", "&#x1F600;", "&quot"]
TEXTS = ["a", "b/c", "x y", "\r", "\r\n", "\n", "\0", "=", "'", '"', ">", "<", "é", "\x0b",
         "\x01", "\x7f", "\ufdd0", "\U0001ffff"]


def value(rng):
    return "".join(rng.choice(REFERENCES + TEXTS) for _ in range(rng.randint(0, 4)))


def attribute(rng, name):
    written = rng.choice([name, name.upper(), name.capitalize()])
    v = value(rng)
    quote = rng.choice(['"', "'", ""])
    if quote:
        v = v.replace(quote, "")
    else:
        v = "".join(c for c in v if c not in " \t\n\r\f>\"'=<`") or "v"
    return " %s=%s%s%s" % (written, quote, v, quote)


def tag(rng, classid, depth):
    kind = rng.choice(["embed", "object", "object", "other-object", "param"])
    if kind == "embed":
        return "<embed" + attribute(rng, "src") + (attribute(rng, "type") if rng.random() < .5
                                                   else "") + ">"
    if kind == "param":
        return "<param" + attribute(rng, "name") + attribute(rng, "value") + ">"
    cid = classid if kind == "object" else "CLSID:D27CDB6E-AE6D-11CF-96B8-444553540000"
    if rng.random() < .3:
        cid = cid.lower()
    inner = "".join(piece(rng, classid, depth + 1) for _ in range(rng.randint(0, 3)))
    return "<object classid=\"%s\"%s>%s</object>" % (cid, attribute(rng, "width"), inner)


WRAPPERS = ["template", "select", "svg", "math", "noscript", "textarea", "div", "table", "title",
            "script", "noembed", "p", "b"]
COMMENTS = ["<!-- %s -->", "<!-- %s --!>", "<!-->%s", "<!--->%s", "<!--%s--!-->", "<!-- %s"]


def piece(rng, classid, depth):
    r = rng.random()
    if r < .45 or depth > 2:
        return tag(rng, classid, depth) if rng.random() < .8 else value(rng)
    inner = "".join(piece(rng, classid, depth + 1) for _ in range(rng.randint(1, 3)))
    if r < .6:
        return rng.choice(COMMENTS) % inner
    wrapper = rng.choice(WRAPPERS)
    closing = "</%s>" % wrapper if rng.random() < .85 else ""
    if wrapper == "template":
        # html5lib's templates are not those of today's HTML once other elements are left open
        # in them: a template here holds whole tags and is closed.
        inner = tag(rng, classid, 3)
        closing = "</template>"
    return "<%s>%s%s" % (wrapper, inner, closing)


def page(rng, classid):
    return "".join(piece(rng, classid, 0) for _ in range(rng.randint(1, 4)))


def browser_view(text, classid):
    order = {}
    counter = itertools.count()
    base = html5lib.treebuilders.getTreeBuilder("etree")

    class Element(base.elementClass):
        def __init__(self, name, namespace=None):
            super().__init__(name, namespace)
            order[id(self._element)] = (next(counter), self._element)

    class Builder(base):
        elementClass = Element

    parser = html5lib.HTMLParser(tree=Builder)
    document = parser.parse(text)

    first = None
    pending = [document]
    while pending:
        node = pending.pop()
        if node.tag == HTML + "template":
            continue
        pending.extend(reversed(list(node)))
        wanted = node.tag == HTML + "embed" or (
            node.tag == HTML + "object" and node.get("classid", "").lower() == classid.lower())
        if wanted and (first is None or order[id(node)][0] < order[id(first)][0]):
            first = node
    if first is None:
        return "none", [], []
    attributes = list(first.attrib.items())[:64]
    if first.tag == HTML + "embed":
        return "embed", attributes, []
    params = []
    pending = list(reversed(list(first)))
    while pending:
        node = pending.pop()
        if node.tag in (HTML + "template", HTML + "object"):
            continue
        if node.tag == HTML + "param" and "name" in node.attrib and len(params) < 64:
            params.append((node.get("name"), node.get("value", "")))
        pending.extend(reversed(list(node)))
    return "object", attributes, params


def hexed(text):
    return text.encode("utf-8").hex()


def pairs(values):
    return ",".join(hexed(name) + ":" + hexed(v) for name, v in values)


def main():
    seed, count, classid = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(seed)
    for _ in range(count):
        text = page(rng, classid)
        kind, attributes, params = browser_view(text, classid)
        print("\t".join([hexed(text), kind, pairs(attributes), pairs(params)]))


if __name__ == "__main__":
    main()
