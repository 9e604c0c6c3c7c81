#!/usr/bin/env python3
"""The key sheet in a real browser.  Draws the sheet of the demo KV.EXE (with
and without --enhanced) and of the demo with one collision added, renders
each in headless Chromium and checks the page through its DOM:

- every text of every key lies inside the key's outline, as rendered;
- each label's lines, put together, are the whole label;
- a handful of the demo's keys carry the names of their commands;
- the collision is marked, and drawn in the collision colour;
- nothing is fetched, and no script error or console error occurs;
- each layer prints on exactly one A4 and one Letter landscape page, and
  nothing on it is cut off; the keyboard uses the page (its last line lies
  in the page's lowest fifth), and no key's label is printed smaller than
  2 mm;
- the date stays on one line, the collisions link present;
- every national layout (--layout us, uk, de, fr): each label inside its
  key, the moved letters on the keys the layout puts them, the characters
  and Ctrl letters moving with them and Alt staying by the scan code, the
  note that the key-map text is not affected, and the printed pages;
- a printable key without a command is drawn as typing its character;
- the title names the --keys file the map came from;
- with --changed BASE, exactly the keys whose sequences differ from BASE are
  drawn with the mark's outline, the rows of the prefix tables that differ
  are marked, and the legend says what the mark means.

Keeps one screenshot per layer and the printed sheet under OUTDIR.
Usage: sheet_browser.py VOLTKEYS MKKVEXE DEMO_KEYS OUTDIR
Exit 77 (skipped) when Chromium is missing, unless KV_REQUIRE_BROWSER is set.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

voltkeys, mkkvexe, demo_keys, outdir = sys.argv[1:5]
chromium = shutil.which("chromium") or shutil.which("chromium-browser")
if not chromium:
    if os.environ.get("KV_REQUIRE_BROWSER"):
        sys.exit("chromium is not installed")
    print("chromium is not installed: skipped")
    sys.exit(77)

work = tempfile.mkdtemp(prefix="kvsheet-")
os.makedirs(outdir, exist_ok=True)
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def make_exe(name, extra=""):
    d = os.path.join(work, name)
    os.makedirs(d)
    keys = os.path.join(d, "keys.txt")
    with open(demo_keys) as src, open(keys, "w") as dst:
        dst.write(src.read() + extra)
    subprocess.run([mkkvexe, keys, os.path.join(d, "KV.EXE")], check=True)
    return d


def sheet(d, out, *extra):
    """The sheet of the KV.EXE in d, written to out."""
    env = dict(os.environ, SOURCE_DATE_EPOCH="1797724800")  # 2026-12-20
    r = subprocess.run([voltkeys, "--sheet", out, *extra], cwd=d, env=env, capture_output=True, text=True)
    check(r.returncode == 0 and r.stderr == "", f"voltkeys --sheet {' '.join(extra)}: {r.returncode} {r.stderr}")
    with open(out) as f:
        return f.read()


def chrome(*args):
    profile = tempfile.mkdtemp(dir=work)
    cmd = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--user-data-dir=" + profile, "--hide-scrollbars", "--enable-logging=stderr", "--v=0"]
    if os.geteuid() == 0:
        cmd.append("--no-sandbox")
    r = subprocess.run(cmd + list(args), capture_output=True, text=True, timeout=180)
    consoles = [l for l in r.stderr.splitlines() if "CONSOLE" in l]
    check(r.returncode == 0, f"chromium {args[-2:]} exit {r.returncode}")
    check(not consoles, f"console messages: {consoles}")
    return r.stdout


def variant(html, name, head="", body=""):
    path = os.path.join(work, name + ".html")
    with open(path, "w") as f:
        f.write(html.replace("</head>", head + "</head>").replace("</body>", body + "</body>"))
    return "file://" + path


def only(page_id):
    return "<style>body > .page:not(#%s){display:none} #%s{margin:0 auto}</style>" % (page_id, page_id)


def pdf_pages(path):
    with open(path, "rb") as f:
        return len(re.findall(rb"/Type\s*/Page(?![s\w])", f.read()))


# Measures every text of every key against the key's outline, as rendered,
# and writes what it found into the DOM for --dump-dom.
CHECK = """<script>
window.onerror = function (m) { document.body.setAttribute('data-error', m); };
window.addEventListener('load', function () {
  var overflow = 0, texts = 0, labels = 0;
  document.querySelectorAll('g.key').forEach(function (g) {
    var r = g.querySelector('rect').getBBox();
    g.setAttribute('data-fill', getComputedStyle(g.querySelector('rect')).fill);
    g.setAttribute('data-stroke', getComputedStyle(g.querySelector('rect')).stroke);
    g.querySelectorAll('text').forEach(function (t) {
      texts++;
      var b = t.getBBox();
      var fit = b.width > 0 && b.x >= r.x - 0.5 && b.y >= r.y - 0.5 &&
                b.x + b.width <= r.x + r.width + 0.5 && b.y + b.height <= r.y + r.height + 0.5;
      if (t.hasAttribute('data-label')) {
        labels++;
        var said = Array.prototype.map.call(t.querySelectorAll('tspan'),
                                            function (s) { return s.textContent; }).join(' ');
        if (said !== t.getAttribute('data-label')) fit = false;
      }
      t.setAttribute('data-fit', fit ? '1' : '0');
      if (!fit) overflow++;
    });
  });
  // A layer page is one printed page: nothing on it may be cut off, and
  // its content reaches into the lowest fifth of the page.
  var clipped = 0, unused = 0;
  document.querySelectorAll('.page.layer').forEach(function (page) {
    if (page.scrollHeight > page.clientHeight + 1) clipped++;
    var top = page.getBoundingClientRect().top, bottom = top;
    Array.prototype.forEach.call(page.children, function (c) {
      bottom = Math.max(bottom, c.getBoundingClientRect().bottom);
    });
    if (bottom - top < 0.8 * page.getBoundingClientRect().height) unused++;
  });
  // Label sizes as printed: CSS millimetres are the page's millimetres.
  var smallest = 1e9, mm = 25.4 / 96;
  document.querySelectorAll('g.key text[data-label]').forEach(function (t) {
    var h = parseFloat(t.getAttribute('font-size')) * t.getScreenCTM().d * mm;
    smallest = Math.min(smallest, h);
  });
  var dates = document.querySelectorAll('.meta .date'), wrapped = 0;
  dates.forEach(function (d) { if (d.getClientRects().length !== 1) wrapped++; });
  var b0 = document.body;
  b0.setAttribute('data-unused', unused);
  b0.setAttribute('data-smallest', smallest.toFixed(2));
  b0.setAttribute('data-dates', dates.length);
  b0.setAttribute('data-wrapped', wrapped);
  var b = document.body;
  b.setAttribute('data-clipped', clipped);
  b.setAttribute('data-texts', texts);
  b.setAttribute('data-labels', labels);
  b.setAttribute('data-overflow', overflow);
  b.setAttribute('data-fetched', performance.getEntriesByType('resource').length);
  b.setAttribute('data-checked', '1');
});
</script>"""


def attrs(tag):
    return dict(re.findall(r'([\w-]+)="([^"]*)"', tag))


def keys_of(dom):
    return [attrs(m.group(0)) for m in re.finditer(r"<g [^>]*>", dom) if 'class="key' in m.group(0)]


def group(dom, key, layer):
    m = re.search(r'<g [^>]*data-key="%s" data-layer="%s"[^>]*>.*?</g>' % (re.escape(key), layer), dom, re.S)
    return m.group(0) if m else ""


def dom_check(html, name):
    dom = chrome("--window-size=1100,900", "--virtual-time-budget=5000", "--dump-dom",
                 variant(html, name + "-check", body=CHECK))
    body = attrs(re.search(r"<body[^>]*>", dom).group(0))
    check(body.get("data-checked") == "1", f"{name}: the check ran ({body.get('data-error')})")
    check("data-error" not in body, f"{name}: script error {body.get('data-error')}")
    check(body.get("data-fetched") == "0", f"{name}: fetched {body.get('data-fetched')} resources")
    check(body.get("data-overflow") == "0", f"{name}: {body.get('data-overflow')} texts leave their key")
    check(body.get("data-clipped") == "0", f"{name}: {body.get('data-clipped')} layer pages cut off")
    check(body.get("data-unused") == "0", f"{name}: {body.get('data-unused')} layer pages leave their lowest fifth empty")
    check(float(body.get("data-smallest", "0")) >= 2.0, f"{name}: a label is printed {body.get('data-smallest')} mm high")
    check(body.get("data-dates") == "4" and body.get("data-wrapped") == "0",
          f"{name}: {body.get('data-wrapped')} of {body.get('data-dates')} dates wrap")
    misfits = re.findall(r'data-key="([^"]*)" data-layer="(\w+)"[^>]*>(?:(?!</g>).)*data-fit="0"', dom, re.S)
    check(not misfits, f"{name}: texts outside their keys: {misfits[:10]}")
    labelled = len(re.findall(r"data-label=", html))
    check(body.get("data-labels") == str(labelled), f"{name}: {body.get('data-labels')} of {labelled} labels rendered")
    check(int(body.get("data-texts", "0")) >= 4 * 101, f"{name}: {body.get('data-texts')} texts")
    return dom


def label(g):
    m = re.search(r'data-label="([^"]*)"', g)
    return m.group(1) if m else None


# ---- the demo ----
demo = make_exe("demo")
plain_html = sheet(demo, os.path.join(outdir, "sheet.html"))
dom = dom_check(plain_html, "demo")
for key, layer, want in [("F1", "Plain", "Show help summary"), ("F3", "Shift", "Find &amp; replace"),
                         ("w", "Ctrl", "Scroll up"), ("x", "Alt", "Save &amp; exit to DOS"),
                         ("Esc", "Plain", "Abort command (1 char)"), ("KpIns", "Plain", "Tog insert mode"),
                         ("Ins", "Plain", "Tog insert mode"), ("1", "Alt", "Play macro 1"),
                         ("Backspace", "Ctrl", "Del left char"), ("k", "Ctrl", "then 19 more")]:
    g = group(dom, key, layer)
    check(label(g) == want, f"demo {layer} {key}: label {label(g)!r}, not {want!r}")
    check('data-fit="1"' in g, f"demo {layer} {key}: label inside its key")
k = group(dom, "k", "Ctrl")
check('href="#seq-10b"' in k and 'id="seq-10b"' in dom, "Ctrl+K links to its table")
check(group(dom, "F5", "Plain") and 'class="key free"' in group(dom, "F5", "Plain"), "F5 is free")
check('class="key enh"' in group(dom, "F11", "Plain"), "F11 is drawn unavailable without --enhanced")
check("data-collision" not in dom, "the demo has no collision")
check('class="key types"' in group(dom, "a", "Plain"), "a key that types its character is not drawn free")
check('class="key types"' in group(dom, "1", "Shift"), "Shift+1 types ! and is not drawn free")
check("types the character" in dom, "the legend names the keys that type their character")

for layer in ["Plain", "Shift", "Ctrl", "Alt"]:
    url = variant(plain_html, "layer-" + layer, head=only("layer-" + layer))
    chrome("--window-size=1040,740", "--screenshot=" + os.path.join(outdir, f"sheet-{layer.lower()}.png"), url)
    for paper in ["A4", "letter"]:
        pdf = os.path.join(work, f"{layer}-{paper}.pdf")
        chrome("--no-pdf-header-footer", "--print-to-pdf=" + pdf,
               variant(plain_html, f"print-{layer}-{paper}",
                       head=only("layer-" + layer) + "<style>@page{size:%s landscape}</style>" % paper))
        check(pdf_pages(pdf) == 1, f"{layer} layer prints on {pdf_pages(pdf)} {paper} pages")
whole = os.path.join(outdir, "sheet.pdf")
chrome("--no-pdf-header-footer", "--print-to-pdf=" + whole, "file://" + os.path.join(outdir, "sheet.html"))
check(pdf_pages(whole) >= 5, f"the whole sheet prints on {pdf_pages(whole)} pages")

# ---- the demo through the Enhanced reader ----
enh_html = sheet(demo, os.path.join(outdir, "sheet-enhanced.html"), "--enhanced")
dom = dom_check(enh_html, "enhanced")
check('class="key free"' in group(dom, "F11", "Plain"), "F11 is a free key with --enhanced")
check(label(group(dom, "KpIns", "Plain")) == "Tog insert mode", "keypad Ins keeps its command")
check(label(group(dom, "Ins", "Plain")) is None, "the grey Ins is a key of its own with --enhanced")

# ---- the national layouts ----
# The demo with two printable keys bound, so that their labels show where
# the layout puts the characters: z runs Show system info, a runs Show
# available memory.  <CtrlZ> (Scroll down) and <CtrlA> (Word left) are the
# demo's own; so are <AltW> (Display Word count) and <AltX>.
national = make_exe("national", "\n104 z\n105 a\n")


def cap_x(dom, key):
    g = group(dom, key, "Plain")
    m = re.search(r'<rect x="([\d.]+)"', g)
    return m.group(1) if m else None


us_dom = None
for layout, moved in [("us", {}), ("uk", {}), ("de", {"y": "Z", "z": "Y"}),
                      ("fr", {"q": "A", "a": "Q", "w": "Z", "z": "W", ";": "M"})]:
    html = sheet(national, os.path.join(outdir, f"sheet-{layout}.html"), "--layout", layout)
    dom = dom_check(html, "layout-" + layout)
    if layout == "us":
        us_dom = dom
    where_z = next((k for k, c in moved.items() if c == "Z"), "z")
    where_a = next((k for k, c in moved.items() if c == "A"), "a")
    for key, cap in moved.items():
        g = group(dom, key, "Plain")
        check(f'data-cap="{cap}"' in g, f"{layout}: the key of the US {key} is labelled {cap}")
        check(cap_x(dom, key) == cap_x(us_dom, key), f"{layout}: the key of the US {key} stays where it is")
    for layer, key, want in [("Plain", where_z, "Show system info"), ("Plain", where_a, "Show avail memory"),
                             ("Ctrl", where_z, "Scroll down"), ("Ctrl", where_a, "Word left"),
                             ("Alt", "w", "Display Word count"), ("Alt", "x", "Save &amp; exit to DOS")]:
        g = group(dom, key, layer)
        check(label(g) == want, f"{layout} {layer} {key}: label {label(g)!r}, not {want!r}")
        check('data-fit="1"' in g, f"{layout} {layer} {key}: label inside its key")
    note = "The key-map text is not affected" in dom
    check(note == (layout != "us"), f"{layout}: the note on the key-map text")
    has_102nd = bool(group(dom, "102nd", "Plain"))
    check(has_102nd == (layout != "us"), f"{layout}: the key beside the left Shift")
    if layout == "de":
        check("&lt;AltY&gt; is Alt with the key labelled Z here" in dom, "de: the note names the moved Alt key")
        check('data-cap="&#xDC;"' in group(html, "[", "Plain"), "de: the key right of P is labelled with U-umlaut")
    for layer in ["Plain"]:
        for paper in ["A4", "letter"]:
            pdf = os.path.join(work, f"{layout}-{layer}-{paper}.pdf")
            chrome("--no-pdf-header-footer", "--print-to-pdf=" + pdf,
                   variant(html, f"print-{layout}-{layer}-{paper}",
                           head=only("layer-" + layer) + "<style>@page{size:%s landscape}</style>" % paper))
            check(pdf_pages(pdf) == 1, f"{layout}: the {layer} layer prints on {pdf_pages(pdf)} {paper} pages")
    if layout == "de":
        chrome("--window-size=1040,740", "--screenshot=" + os.path.join(outdir, "sheet-de-plain.png"),
               variant(html, "layer-de-Plain", head=only("layer-Plain")))

# ---- the title of a map from --keys ----
titled = make_exe("titled")
with open(os.path.join(titled, "mine.txt"), "w") as f:
    f.write("Show system info = <F5>\n")
html = sheet(titled, os.path.join(work, "titled.html"), "--keys", "mine.txt")
check("<h1>mine.txt v" in html and "Key sheet of mine.txt on KV.EXE" in html, "the title names the --keys file")
check("<title>mine.txt v" in html, "the page's title names the --keys file")

# ---- one collision: <F7> begins <F7>X ----
bad = make_exe("collision", "\n104 <F7>X\n")
bad_html = sheet(bad, os.path.join(work, "collision.html"))
dom = dom_check(bad_html, "collision")
marked = [(k.get("data-key"), k.get("data-layer"), k.get("data-fill")) for k in keys_of(dom) if k.get("data-collision")]
check(marked == [("F7", "Plain", "rgb(247, 182, 173)")], f"collision marks: {marked}")
check(len(re.findall(r'<tr class="collide"', dom)) == 3, "the F7 table and the list mark the collision")
check("Show system info (primary)" in dom and "Begin block (secondary)" in dom, "the list names both commands")

# ---- --changed: the keys that differ from a base map ----
based = make_exe("changed")
with open(os.path.join(based, "base.txt"), "w") as f:
    # The demo has F1, <CtrlK>K <F8> and <CtrlK>C for these.
    f.write("Show help summary = <F9>\nEnd block = <CtrlK>K\nCopy block = <CtrlK>X\n")
html = sheet(based, os.path.join(outdir, "sheet-changed.html"), "--changed", "base.txt")
dom = dom_check(html, "changed")
marked = sorted((k.get("data-key"), k.get("data-layer"), k.get("data-stroke"))
                for k in keys_of(dom) if k.get("data-changed"))
mark = "rgb(106, 27, 154)"
check(marked == [("F1", "Plain", mark), ("F8", "Plain", mark), ("F9", "Plain", mark), ("k", "Ctrl", mark)],
      f"--changed marks: {marked}")
check(all(k.get("data-stroke") != mark for k in keys_of(dom) if not k.get("data-changed")),
      "only the marked keys have the mark's outline")
rows = re.findall(r'<tr[^>]*data-changed="1"[^>]*><td class="k">([^<]*)</td><td>([^<]*)</td>', dom)
check(rows == [("C", "Copy block")], f"--changed rows of the prefix tables: {rows}")
check(dom.count('<li class="changed"><i class="sw changed"></i>differs from base.txt</li>') == 4,
      "each layer's legend names the mark")
check('data-changed="1"' not in plain_html and 'class="sw changed"' not in plain_html, "no mark without --changed")

if failures:
    print(f"{len(failures)} failures; pages in {work}")
    sys.exit(1)
shutil.rmtree(work)
print("sheet checks passed; screenshots in", outdir)
