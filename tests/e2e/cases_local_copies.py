"""A streamed WX2 image's local copy, kept from one run to the next, is the picture of the user
the server was told: behind a server that shows each user, and anyone who gives no user, a
picture of their own under one name, each program headless shows each one their own picture,
whoever viewed the image before them. And a copy keeps only what decodes: code blocks of a reply
that do not decode (another image's, or damaged) are told as the server's malformed reply and
kept neither in the copy nor in the view, and a copy that an older build kept from such replies
does not poison the runs after it."""

import glob
import os
import re

import cases_streams
import wvxlet_copy
from fixtures import first_line, start_helper
from screen import Picture

NATIVE = {"TransportFormat": "native"}
SIZE = "320x240"
IMAGE = ["--wx2", "256x192x3"]
# The picture each user is shown: the image generated from a seed of its own. "" gives no user.
SEEDS = {"": 31, "alice": 32, "bob": 33}
# Who views the image, one run each, in turn.
ORDERS = [("alice, then bob", ("alice", "bob")),
          ("no user, then alice", ("", "alice")),
          ("alice, then no user", ("alice", ""))]
PROGRAMS = ("view", "host")


def _serve(case):
    """A test server for each user behind the proxy that passes each user's requests to theirs:
    the proxy's base URL, and each user's served container file."""
    bases, containers = {}, {}
    for user, seed in SEEDS.items():
        name = user or "anyone"
        containers[user] = case.fixtures.path(f"copies-{name}.wx3")
        server = case.desktop.processes.start(
            f"wavix-testserver-{name}",
            [case.fixtures.tool("wavix-testserver"), *IMAGE, "--seed", str(seed), "--out",
             containers[user]], env=case.desktop.user_env())
        bases[user] = re.match(r"https?://[^/]+", first_line(server)).group(0)
    url, _ = start_helper(case.desktop, "user_proxy", bases[""],
                          *(f"{user}={base}" for user, base in bases.items() if user),
                          name="user-proxy")
    return url, containers


def _snapshot(case, program, source, name):
    """The program's headless picture of `source`: (exit status, standard error, PNG path)."""
    out = os.path.join(case.desktop.logs, f"{name}.png")
    argv = [case.programs.view_path, source] if program == "view" else \
        [case.programs.host_path, "--src", source]
    code, _, err = case.programs.run(argv + ["--headless", "--snapshot", out, "--size", SIZE],
                                     display=False)
    return code, err.strip(), out


def _copies(case, image):
    """The local copies kept of the image named `image`."""
    cache = case.desktop.user_env()["XDG_CACHE_HOME"]
    return glob.glob(os.path.join(cache, "tellura", "wvxlets", "*", f"{image}=*.wvl"))


def each_their_own(case):
    """For each order of users and each program: each run exits 0 with the picture its user is
    served (that of the user's own container file), though the run before kept a copy of
    another user's picture under the image's name."""
    case.fixtures.store_settings(NATIVE)
    base, containers = _serve(case)
    for program in PROGRAMS:
        pictures = {}
        for user, container in containers.items():
            code, err, path = _snapshot(case, program, container, f"{program}-served-{user}")
            case.require(code == 0 and os.path.exists(path),
                         f"{program}: the served container of {user or 'no user'} shows",
                         f"status {code}: {err}", sees=("exit", "picture"))
            pictures[user] = Picture.load(path)
        case.require(pictures["alice"].differing(pictures["bob"]) > 0 and
                     pictures["alice"].differing(pictures[""]) > 0,
                     f"{program}: the users' pictures differ", sees="picture")
        for row, (label, users) in enumerate(ORDERS):
            image = f"copies-{program}-{row}"
            for turn, user in enumerate(users):
                who = f"{user}:secret-{turn}@" if user else ""
                url = re.sub(r"^http://", "http://" + who, base) + f"/getimage?cat=c&img={image}"
                code, err, path = _snapshot(case, program, url, f"{program}-{row}-{turn}")
                differing = pictures[user].differing(Picture.load(path)) \
                    if os.path.exists(path) else -1
                case.check(code == 0 and differing == 0,
                           f"{program}, {label}: {user or 'no user'} is shown their own "
                           "picture, exit 0", f"status {code}, {differing} pixels differ: {err!r}",
                           sees=("exit", "picture"))
                if turn == 0:
                    case.require(_copies(case, image), f"{program}, {label}: a local copy is kept")


# The image each row's servers serve, and the servers themselves: the image's own and, for the
# rows whose replies are not the image's, one whose every data reply carries that fault. Tables
# fitted to each block, as an image's encoder makes them: under one table for all, another
# image's code blocks would decode as well as its own. Beside the faults, the sound server and an
# image whose blocks are really empty (blocks without data, code blocks coding only zeros).
KEPT_IMAGES = {"image": ["--wx2", "128x96x3", "--wx2-fitted-tables"],
               "empty": ["--wx2", "128x96x3", "--wx2-fitted-tables", "--wx2-empty-blocks"]}
KEPT_ROWS = [("sound", "image", None),
             ("another image's code blocks", "image", "other-image-blocks"),
             ("code blocks that do not decode", "image", "garbled-blocks"),
             ("really empty blocks", "empty", None)]
# Each HOME: without a copy, or with the copy an older build kept from replies that were not the
# image's (the image's with another image's code blocks under its headers; the empty image's
# with code blocks that do not decode).
KEPT_HOMES = ("fresh", "poisoned")
KEPT_PROGRAMS = ("view", "host-activex", "host-npapi")
# The picture area (the size less the bars below it) of the image's height: fitted, each face of
# the host shows the image at 1:1, as tellura-view does with --view.
KEPT_SIZE = "300x136"
BANDS = 3
MALFORMED = "the image server's Wvxlet package is malformed"
TOLD = {"view": r"the rest of \S+ could not be downloaded: ",
        "host": r"the image is not shown whole: "}


def _kept_server(case, name, options):
    """A test server of `options`, writing the picture it encoded to NAME.ppm: its base URL and
    process."""
    server = case.desktop.processes.start(
        f"wavix-testserver-{name}",
        [case.fixtures.tool("wavix-testserver"), *options, "--picture-out",
         case.fixtures.path(name + ".ppm")], env=case.desktop.user_env())
    return re.match(r"https?://[^/]+", first_line(server)).group(0), server


def _kept_snapshot(case, program, source, name, size=KEPT_SIZE, scale=1):
    """The program's headless picture of `source` with the image at `scale` (1:1 unless given)
    in its middle, in a picture of `size` that a host fits the image in at that scale: (exit
    status, standard error, the picture or None)."""
    out = os.path.join(case.desktop.logs, f"{name}.png")
    if program == "view":
        argv = [case.programs.view_path, source, "--view", f"0.5,0.5,{scale}"]
    else:
        argv = [case.programs.host_path, "--face", program.split("-")[1], "--src", source]
    code, _, err = case.programs.run(argv + ["--headless", "--snapshot", out, "--size", size],
                                     display=False)
    return code, err.strip(), Picture.load(out) if os.path.exists(out) else None


def _data_requests(proxy):
    """The data exchanges the proxy passed on so far (not the schema's)."""
    return sum(1 for line in proxy.stdout().splitlines()
               if "txn=" in line and "txn=schema" not in line)


def keeps_what_decodes(case, program):
    """For the program, each server row and each HOME, headless at 1:1, one origin in front of
    the servers: the sound server's and the empty image's view is the whole picture (the one the
    sound server shows without a copy, itself the picture encoded), exit 0; a server whose
    replies carry another image's code blocks, or code blocks that do not decode, is told as a
    malformed reply, exit 1, never as the image's damaged data. Then, the same HOME, the image's
    sound server: the whole picture, exit 0; after a whole view, from the copy alone, asking the
    server for no data."""
    case.fixtures.store_settings(NATIVE)
    servers = {image: _kept_server(case, image, options) for image, options in KEPT_IMAGES.items()}
    for _, image, fault in KEPT_ROWS:
        if fault:
            servers[fault] = _kept_server(case, fault,
                                          [*KEPT_IMAGES[image], "--package-fault", fault])
    # Another picture of the same size and coding: the donor of a poisoned copy.
    servers["other"] = _kept_server(case, "other", [*KEPT_IMAGES["image"], "--seed", "7"])
    empty = servers["empty"][1]
    case.require(re.search(r"[1-9]\d* blocks without data, [1-9]\d* empty code blocks",
                           empty.stdout()),
                 "the empty image has blocks without data and empty code blocks", empty.stdout())
    base, proxy, switch = _switched(case, servers)

    def url(image):
        return f"{base}/getimage?cat=c&img={image}"

    # The program's whole picture of each image from its sound server, without a copy: the
    # picture encoded, and what every row must show (the other image's, tellura-view's). Each run
    # keeps a copy of the whole image, from which the poisoned ones are made.
    references, copies = {}, {}
    for image in (*KEPT_IMAGES, "other"):
        switch(image)
        for run in (program,) if image in KEPT_IMAGES else ("view",):
            for old in _copies(case, image):
                os.remove(old)
            code, err, shown = _kept_snapshot(case, run, url(image), f"sound-{run}-{image}")
            case.require(code == 0 and shown is not None, f"{run}: the {image} shows",
                         f"status {code}: {err}", sees=("exit", "picture"))
            holds, detail = cases_streams.as_encoded(
                cases_streams.picture_area(run.split("-")[0], shown),
                cases_streams.encoded(case, image), lossy=True)
            case.require(holds, f"{run}: the {image} shows the picture encoded", detail,
                         sees="picture")
            references[run, image] = shown
        kept = _copies(case, image)
        case.require(len(kept) == 1, f"a whole view of the {image} keeps a copy", str(kept))
        with open(kept[0], "rb") as f:
            copies[image] = (kept[0], f.read())
    poisoned = {"image": wvxlet_copy.with_code_blocks_of(copies["image"][1], copies["other"][1],
                                                        BANDS),
                "empty": wvxlet_copy.garbled(copies["empty"][1], BANDS)}
    case.require(wvxlet_copy.code_blocks(copies["image"][1], BANDS) > 20,
                 "the image's copy holds its code blocks")

    face = program.split("-")[0]
    for label, image, fault in KEPT_ROWS:
        for home in KEPT_HOMES:
            row = f"{program}, {label}, {home} HOME"
            name = re.sub(r"\W+", "-", row)
            for old in _copies(case, image):
                os.remove(old)
            if home == "poisoned":
                with open(copies[image][0], "wb") as f:
                    f.write(poisoned[image])
            switch(fault or image)
            code, err, shown = _kept_snapshot(case, program, url(image), name)
            reference = references[program, image]
            if fault:
                case.check(code == 1 and re.search(TOLD[face] + ".*" + MALFORMED, err) and
                           "damaged" not in err,
                           f"{row}: exit 1, telling the server's reply malformed",
                           f"status {code}: {err!r}", sees=("exit", "told"))
            else:
                differing = shown.differing(reference) if shown is not None else None
                case.check(code == 0 and not err and differing == 0,
                           f"{row}: the whole picture, exit 0 and no word",
                           f"status {code}, {differing} pixels differ: {err!r}",
                           sees=("exit", "picture", "told"))
            switch(image)
            _then_sound(case, program, proxy, url(image), row, reference, "the whole picture",
                        from_copy=not fault)


def _then_sound(case, program, proxy, url, row, expected, what, from_copy, size=KEPT_SIZE):
    """The row's run from the image's sound server: `expected` (`what` it is), exit 0 and no
    word; `from_copy`, with no data asked for, the copy holding all of it."""
    before = _data_requests(proxy)
    code, err, shown = _kept_snapshot(case, program, url,
                                      re.sub(r"\W+", "-", row) + "-then-sound", size)
    differing = shown.differing(expected) \
        if shown is not None and expected is not None else None
    case.check(code == 0 and not err and differing == 0,
               f"{row}, then the sound server: {what}, exit 0 and no word",
               f"status {code}, {differing} pixels differ: {err!r}",
               sees=("exit", "picture", "told"))
    if from_copy:
        asked = _data_requests(proxy) - before
        case.check(asked == 0, f"{row}, then the sound server: shown from the copy, no data "
                   "asked for", f"{asked} data exchanges")


def _switched(case, servers):
    """A switch proxy in front of `servers` (name: (base URL, process)), one origin whose local
    copies stay the same files: its base URL, its process, and the function that switches it to
    a server by name."""
    control = case.fixtures.path("backend")

    def switch(name):
        with open(control, "w") as f:
            f.write(servers[name][0])

    switch(next(iter(servers)))
    base, proxy = start_helper(case.desktop, "switch_proxy", control, name="switch-proxy")
    return base, proxy, switch


def _sound_reference(case, program, url, image, row, size=KEPT_SIZE):
    """The program's whole picture of `url`, without a copy, seen to be the picture the server
    of `image` encoded: the reference every later run of the row must show."""
    code, err, shown = _kept_snapshot(case, program, url, re.sub(r"\W+", "-", row), size)
    case.require(code == 0 and shown is not None, f"{row}: the image shows",
                 f"status {code}: {err}", sees=("exit", "picture"))
    holds, detail = cases_streams.as_encoded(
        cases_streams.picture_area(program.split("-")[0], shown),
        cases_streams.encoded(case, image), lossy=True)
    case.require(holds, f"{row}: it shows the picture encoded", detail, sees="picture")
    return shown


def _sound(case, program, base, switch, coding, size=KEPT_SIZE):
    """The proxy `base` switched to the sound server of `coding` (named by its tag): the
    program's image name, its URL and its whole picture."""
    tag = CODINGS[coding][0]
    image = f"{program}-{tag}"
    url = f"{base}/getimage?cat=c&img={image}"
    switch(tag)
    return image, url, _sound_reference(case, program, url, tag, f"{program}, {coding}, sound",
                                        size)


# The user's image and each coding of it: one Huffman table of 8-bit codes for every block (the
# test server's default), or tables fitted to each block's symbols.
OTHER_IMAGE = ["--wx2", "256x192x3"]
OTHER_SIZE = "300x232"
CODINGS = {"one table for all": ("plain", []),
           "fitted tables": ("fitted", ["--wx2-fitted-tables"])}
# The donor of the fault's code blocks: the server's generated picture of seed 1 + 1000.
DONOR_SEED = "1001"
# Each fault: every data reply with another image's code blocks, or every one from the second
# exchange on, after a first view of the image at 1:4 came sound (and stays in the copy).
OTHER_FAULTS = [("every reply", "other-image-blocks"),
                ("from the second exchange on, after a view at 1:4",
                 "other-image-blocks@txn2-100000")]
# The picture in which a host fits the image at 1:4.
QUARTER_SIZE = "300x88"


def other_image_blocks(case, coding, program):
    """For the program and the coding, headless at 1:1, each fault carrying another image's code
    blocks under the image's headers, then the image's sound server. With fitted tables the
    fault is told as the server's malformed reply, exit 1; the sound server then shows the whole
    picture, exit 0. Under one table for all, as the README says, another image's code blocks of
    the same size cannot be told from the image's own: the run shows the other image's picture
    where they came, exit 0, and the copy keeps it, so that the sound server's run shows the same
    from the copy."""
    case.fixtures.store_settings(NATIVE)
    tag, options = CODINGS[coding]
    fitted = tag == "fitted"
    servers = {tag: _kept_server(case, tag, [*OTHER_IMAGE, *options]),
               "donor": _kept_server(case, "donor", [*OTHER_IMAGE, *options, "--seed",
                                                     DONOR_SEED])}
    for number, (_, fault) in enumerate(OTHER_FAULTS):
        servers[fault] = _kept_server(case, f"{tag}-fault-{number}",
                                      [*OTHER_IMAGE, *options, "--package-fault", fault])
    base, proxy, switch = _switched(case, servers)
    image, url, reference = _sound(case, program, base, switch, coding, OTHER_SIZE)
    switch("donor")
    donor = _sound_reference(case, program, f"{base}/getimage?cat=c&img=donor-{image}", "donor",
                             f"{program}, {coding}, the donor image", OTHER_SIZE)
    for label, fault in OTHER_FAULTS:
        row = f"{program}, {coding}, another image's code blocks {label}"
        name = re.sub(r"\W+", "-", row)
        for old in _copies(case, image):
            os.remove(old)
        switch(fault)
        if "@txn2" in fault:
            code, err, _ = _kept_snapshot(case, program, url, name + "-quarter", QUARTER_SIZE,
                                          0.25)
            case.require(code == 0 and not err, f"{row}: the view at 1:4 shows, exit 0",
                         f"status {code}: {err!r}", sees=("exit", "told"))
        code, err, shown = _kept_snapshot(case, program, url, name, OTHER_SIZE)
        face = program.split("-")[0]
        if fitted:
            case.check(code == 1 and re.search(TOLD[face] + ".*" + MALFORMED, err) and
                       "damaged" not in err,
                       f"{row}: exit 1, telling the server's reply malformed",
                       f"status {code}: {err!r}", sees=("exit", "told"))
            expected, what = reference, "the whole picture"
        else:
            differing = shown.differing(reference) if shown is not None else None
            case.check(code == 0 and not err and differing,
                       f"{row}: as the README says, shown as the image, exit 0",
                       f"status {code}, {differing} pixels differ from the image's: "
                       f"{err!r}", sees=("exit", "picture", "told"))
            if fault == "other-image-blocks":
                differing = shown.differing(donor) if shown is not None else None
                case.check(differing == 0, f"{row}: the picture shown is the other image's",
                           f"{differing} pixels differ from it", sees="picture")
            expected, what = shown, "the same picture, from the copy"
        switch(tag)
        _then_sound(case, program, proxy, url, row, expected, what, from_copy=not fitted,
                    size=OTHER_SIZE)


# The bytes of a stored copy changed, one at a time (inverted), by where they lie.
DAMAGED_COPY_PLACES = ("code block marker", "first coded byte", "middle coded byte",
                       "last coded byte", "byte after the code block", "table count",
                       "table value", "step", "code block length")


def damaged_copies(case, coding, program):
    """For the program and the coding of the image, each byte of its stored copy inverted in
    turn, headless at 1:1 from the image's sound server: never the copy's picture as whole with
    exit 0; the copy is not read, the view asks the server again and shows the whole picture,
    exit 0; and the copy written then is read whole by the next run, which asks for nothing."""
    case.fixtures.store_settings(NATIVE)
    tag, options = CODINGS[coding]
    servers = {tag: _kept_server(case, tag, ["--wx2", "128x96x3", *options])}
    base, proxy, switch = _switched(case, servers)
    image, url, reference = _sound(case, program, base, switch, coding)
    kept = _copies(case, image)
    case.require(len(kept) == 1, f"{program}, {coding}: a copy is kept", str(kept))
    with open(kept[0], "rb") as f:
        sound = f.read()
    case.require(wvxlet_copy.digest_holds(sound),
                 f"{program}, {coding}: the copy ends with its digest")
    places = wvxlet_copy.landmarks(sound, BANDS)
    for place in DAMAGED_COPY_PLACES:
        row = f"{program}, {coding}, the copy's {place} changed"
        with open(kept[0], "wb") as f:
            f.write(wvxlet_copy.flipped(sound, places[place]))
        before = _data_requests(proxy)
        code, err, shown = _kept_snapshot(case, program, url, re.sub(r"\W+", "-", row))
        differing = shown.differing(reference) if shown is not None else None
        case.check(code == 0 and not err and differing == 0,
                   f"{row}: the whole picture, exit 0 and no word",
                   f"status {code}, {differing} pixels differ: {err!r}",
                   sees=("exit", "picture", "told"))
        asked = _data_requests(proxy) - before
        case.check(asked > 0, f"{row}: the copy is not read, the server is asked again",
                   f"{asked} data exchanges")
    _then_sound(case, program, proxy, url, f"{program}, {coding}, the copy written again",
                reference, "the whole picture", from_copy=True)


# One case for each program: each runs its rows twice over two HOMEs.
KEPT_CASES = {f"stream_copies_keep_what_decodes_{program.replace('-', '_')}": program
              for program in KEPT_PROGRAMS}
OTHER_CASES = {f"stream_other_image_blocks_{CODINGS[coding][0]}_{program.replace('-', '_')}":
               (coding, program) for coding in CODINGS for program in KEPT_PROGRAMS}
DAMAGED_CASES = {f"stream_copies_damaged_{CODINGS[coding][0]}_{program.replace('-', '_')}":
                 (coding, program) for coding in CODINGS for program in KEPT_PROGRAMS}
CASES = {"stream_copies_of_each_user_their_own": each_their_own,
         **{name: (lambda c, p=program: keeps_what_decodes(c, p))
            for name, program in KEPT_CASES.items()},
         **{name: (lambda c, r=row: other_image_blocks(c, *r))
            for name, row in OTHER_CASES.items()},
         **{name: (lambda c, r=row: damaged_copies(c, *r))
            for name, row in DAMAGED_CASES.items()}}

# Another picture shown with exit 0, as when one user's copy is shown to another.
STAND_INS = {name: ("short_picture_exit_0",) for name in CASES}
# What a copy kept of what does not decode shows as black where it lies, with the words and exit
# status of the run that met it; one that shows the picture wrong is not the picture encoded.
for name in (*KEPT_CASES, *OTHER_CASES, *DAMAGED_CASES):
    STAND_INS[name] += ("black_picture_told", "early_exit_0", "shifted_1px", "swapped_colours")
