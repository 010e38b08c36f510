"""A loopback image server of the kind the plug-in's default transport asks first for a browse
reply: its browse page describes one 256 x 192 RGB image placed in UTM zone 33N, whose
coordinate system is the text given, and its getimage page answers every request with a JPEG
of the size asked for, a picture that depends on the request alone.

    /usr/bin/python3 browse_server.py SRS_FILE
SRS_FILE holds the browse reply's srs text. Prints its base URL, then serves until ended.
"""

import http.server
import os
import subprocess
import sys
import tempfile
import urllib.parse
from xml.sax.saxutils import quoteattr

import loopback_http

WIDTH, HEIGHT = 256, 192


def picture(width, height, folder):
    """A JPEG of the size, made by GDAL from a binary PPM: a gradient over the whole request."""
    ppm = os.path.join(folder, f"{width}x{height}.ppm")
    jpeg = os.path.join(folder, f"{width}x{height}.jpg")
    if not os.path.exists(jpeg):
        rows = bytearray()
        for y in range(height):
            for x in range(width):
                rows += bytes((x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), 96))
        with open(ppm, "wb") as f:
            f.write(f"P6\n{width} {height}\n255\n".encode() + bytes(rows))
        subprocess.run(["gdal_translate", "-q", "-of", "JPEG", "-co", "QUALITY=95", ppm, jpeg],
                       check=True, timeout=60)
    with open(jpeg, "rb") as f:
        return f.read()


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        srs = f.read()
    folder = tempfile.mkdtemp(prefix="browse-server-")
    record = (f'<?xml version="1.0"?>\n<Browse><Catalog name="c1"/><Image width="{WIDTH}" '
              f'height="{HEIGHT}" numlevels="1" bitspersample="8" colorspace="rgb" '
              f'georgn="500000,5001920,502560,5000000" srs={quoteattr(srs)}/></Browse>\n')

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            query = urllib.parse.parse_qs(url.query)
            if url.path.endswith("/browse"):
                loopback_http.send(self, 200, [("Content-Type", "text/xml")], record.encode())
            elif url.path.endswith("/getimage") and "wid" in query and "hei" in query:
                body = picture(int(query["wid"][0]), int(query["hei"][0]), folder)
                loopback_http.send(self, 200, [("Content-Type", "image/jpeg")], body)
            else:
                loopback_http.send(self, 404, [], b"")

    loopback_http.serve(Handler)


if __name__ == "__main__":
    main()
