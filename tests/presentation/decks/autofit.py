#!/usr/bin/env python3
"""Makes a deck whose text boxes shrink their text to fit, as PowerPoint
writes them.

  autofit.py SOURCE.pptx TARGET.pptx
      TARGET is SOURCE with every text box given <a:normAutofit/> and far
      more text than fits (slide N holds the Nth of the sizes below, in
      lines of that many points): the office lays such text out again,
      smaller, when it draws the slide.
"""
import re
import sys
import zipfile

# Points and lines of the text of slides 1, 2, 3, ...
SIZES = [(24, 10), (32, 12), (60, 5)]
LINE = "Line %d of autofit text, with words that wrap around the box"


def autofit(slide, points, lines):
    def body(match):
        text_body = match.group(0)
        # The properties of the first run, or of the end of an empty
        # paragraph, serve every line.
        run = re.search(r"<a:(?:rPr|endParaRPr)\b[^>]*>.*?</a:(?:rPr|endParaRPr)>", text_body)
        if not run:
            return text_body
        run_properties = re.sub(r"^<a:endParaRPr|</a:endParaRPr>$",
                                lambda tag: tag.group(0).replace("endParaRPr", "rPr"), run.group(0))
        run_properties = re.sub(r'sz="\d+"', 'sz="%d"' % (points * 100), run_properties)
        head = re.search(r"<p:txBody><a:bodyPr.*?</a:bodyPr>", text_body, flags=re.S).group(0)
        head = re.sub(r"<a:(?:no|norm|sp)Autofit/>", "<a:normAutofit/>", head)
        paragraphs = "".join("<a:p><a:r>%s<a:t>%s</a:t></a:r></a:p>" % (run_properties, LINE % n)
                             for n in range(lines))
        return head + paragraphs + "</p:txBody>"

    return re.sub(r"<p:txBody>.*?</p:txBody>", body, slide, flags=re.S)


def main(source, target):
    with zipfile.ZipFile(source) as deck:
        entries = [(info.filename, deck.read(info.filename)) for info in deck.infolist()]
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as out:
        for name, data in entries:
            slide = re.fullmatch(r"ppt/slides/slide(\d+)\.xml", name)
            if slide:
                points, lines = SIZES[(int(slide.group(1)) - 1) % len(SIZES)]
                data = autofit(data.decode(), points, lines).encode()
            out.writestr(name, data)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
