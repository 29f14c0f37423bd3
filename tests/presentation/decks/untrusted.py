#!/usr/bin/env python3
"""Makes the hostile decks of the untrusted-deck tests.

  untrusted.py linked-pptx SOURCE.pptx TARGET.pptx URL...
      TARGET is SOURCE with its pictures, in the order of the slide's
      relationships, turned into external links to the URLs (r:link with
      TargetMode="External", the picture data removed), as another program
      writes a linked picture.
  untrusted.py linked-fodp SOURCE.fodp TARGET.fodp URL...
      The same for a flat ODP file: each embedded picture becomes an
      xlink:href to the next URL; URLs left over become linked objects.
  untrusted.py macro-odp TARGET.odp MARKER
      A one-slide presentation whose document Basic library holds a macro
      bound to the load event; the macro writes the text "ran" to MARKER.
"""
import re
import sys
import zipfile


def linked_pptx(source, target, urls):
    with zipfile.ZipFile(source) as deck:
        entries = {info.filename: deck.read(info.filename) for info in deck.infolist()}
        order = [info.filename for info in deck.infolist()]
    rels_name = "ppt/slides/_rels/slide1.xml.rels"
    rels = entries[rels_name].decode()
    pictures = re.findall(r'<Relationship Id="([^"]+)" Type="[^"]+/image" Target="([^"]+)"/>', rels)
    if len(pictures) < len(urls):
        sys.exit(f"{source}: {len(pictures)} pictures for {len(urls)} links")
    slide = entries["ppt/slides/slide1.xml"].decode()
    for (rid, media), url in zip(pictures, urls):
        rels = rels.replace(
            f'Id="{rid}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="{media}"/>',
            f'Id="{rid}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" '
            f'Target="{url}" TargetMode="External"/>')
        slide = slide.replace(f'r:embed="{rid}"', f'r:link="{rid}"')
        # "../media/image1.png" of a slide is ppt/media/image1.png.
        entries.pop("ppt/" + media[3:] if media.startswith("../") else "ppt/slides/" + media, None)
    entries[rels_name] = rels.encode()
    entries["ppt/slides/slide1.xml"] = slide.encode()
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as out:
        for name in order:
            if name in entries:
                out.writestr(name, entries[name])


def linked_fodp(source, target, urls):
    with open(source, encoding="utf-8") as file:
        text = file.read()
    links = iter(urls)

    def link(match):
        url = next(links, None)
        if url is None:
            return match.group(0)
        return (f'<draw:image xlink:href="{url}" xlink:type="simple" xlink:show="embed" '
                'xlink:actuate="onLoad"/>')

    text = re.sub(r"<draw:image><office:binary-data>[^<]*</office:binary-data></draw:image>", link, text)
    # URLs beyond the pictures become linked objects (as a linked spreadsheet
    # or drawing is written), along the bottom of the slide.
    objects = "".join(
        f'    <draw:frame svg:x="{1 + 4 * index}cm" svg:y="13cm" svg:width="3cm" svg:height="1cm">'
        f'<draw:object xlink:href="{url}" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/>'
        "</draw:frame>\n" for index, url in enumerate(links))
    text = text.replace("   </draw:page>", objects + "   </draw:page>", 1)
    with open(target, "w", encoding="utf-8") as file:
        file.write(text)


ODP_MIMETYPE = "application/vnd.oasis.opendocument.presentation"

MACRO_CONTENT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:script="urn:oasis:names:tc:opendocument:xmlns:script:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:ooo="http://openoffice.org/2004/office"
 xmlns:dom="http://www.w3.org/2001/xml-events" office:version="1.3">
 <office:scripts><office:event-listeners>
  <script:event-listener script:language="ooo:script" script:event-name="dom:load"
   xlink:href="vnd.sun.star.script:Standard.Module1.OnLoad?language=Basic&amp;location=document" xlink:type="simple"/>
 </office:event-listeners></office:scripts>
 <office:body><office:presentation>
  <draw:page draw:name="One">
   <draw:frame svg:x="2cm" svg:y="2cm" svg:width="17cm" svg:height="3cm"><draw:text-box><text:p>A deck with a macro</text:p></draw:text-box></draw:frame>
  </draw:page>
 </office:presentation></office:body>
</office:document-content>
"""

MACRO_MODULE = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE script:module PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "module.dtd">
<script:module xmlns:script="http://openoffice.org/2000/script" script:name="Module1" script:language="StarBasic">Sub OnLoad
  Dim n As Integer
  n = FreeFile
  Open "{marker}" For Output As #n
  Print #n, "ran"
  Close #n
End Sub
</script:module>
"""

MACRO_LIBRARY = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE library:library PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "library.dtd">
<library:library xmlns:library="http://openoffice.org/2000/library" library:name="Standard" library:readonly="false" library:passwordprotected="false">
 <library:element library:name="Module1"/>
</library:library>
"""

MACRO_LIBRARIES = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE library:libraries PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "libraries.dtd">
<library:libraries xmlns:library="http://openoffice.org/2000/library" xmlns:xlink="http://www.w3.org/1999/xlink">
 <library:library library:name="Standard" library:link="false"/>
</library:libraries>
"""

MACRO_MANIFEST = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">
 <manifest:file-entry manifest:full-path="/" manifest:version="1.3" manifest:media-type="application/vnd.oasis.opendocument.presentation"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="Basic/script-lc.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="Basic/Standard/script-lb.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="Basic/Standard/Module1.xml" manifest:media-type="text/xml"/>
</manifest:manifest>
"""


def macro_odp(target, marker):
    module = MACRO_MODULE.replace("{marker}", marker.replace("&", "&amp;").replace('"', "&quot;"))
    with zipfile.ZipFile(target, "w") as out:
        out.writestr("mimetype", ODP_MIMETYPE, zipfile.ZIP_STORED)
        for name, text in (("content.xml", MACRO_CONTENT), ("Basic/script-lc.xml", MACRO_LIBRARIES),
                           ("Basic/Standard/script-lb.xml", MACRO_LIBRARY), ("Basic/Standard/Module1.xml", module),
                           ("META-INF/manifest.xml", MACRO_MANIFEST)):
            out.writestr(name, text, zipfile.ZIP_DEFLATED)


def main(arguments):
    if len(arguments) >= 4 and arguments[0] == "linked-pptx":
        linked_pptx(arguments[1], arguments[2], arguments[3:])
    elif len(arguments) >= 4 and arguments[0] == "linked-fodp":
        linked_fodp(arguments[1], arguments[2], arguments[3:])
    elif len(arguments) == 3 and arguments[0] == "macro-odp":
        macro_odp(arguments[1], arguments[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
