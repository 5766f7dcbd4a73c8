// SPDX-License-Identifier: MIT
// examples/edit_fonts.cpp written with pugixml: the same edit of a fontconfig file, so that
// the two programs can be compared line for line and their saved documents side by side.
//
// edit_fonts_pugixml FONTS.conf OUT.conf: loads FONTS.conf with its layout, adds a font
// directory before the first one, makes "monospace" prefer DejaVu Sans Mono, turns
// antialiasing off, makes the sans-serif family merely accepted, drops the cache directory,
// copies the serif alias for "cursive", saves the result to OUT.conf and prints it.

#include <cstdio>
#include <iostream>

#include <pugixml.hpp>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: edit_fonts_pugixml FONTS.conf OUT.conf\n");
        return 2;
    }

    // White space kept and written back raw, as near as pugixml comes to the file as written.
    pugi::xml_document fonts;
    const pugi::xml_parse_result result =
        fonts.load_file(argv[1], pugi::parse_full | pugi::parse_ws_pcdata);
    if (!result) {
        std::fprintf(stderr, "%s: offset %td: %s\n", argv[1], result.offset, result.description());
        return 1;
    }
    pugi::xml_node config = fonts.document_element();

    config.insert_child_before("dir", config.child("dir")).text() = "/opt/kiosk/fonts";

    pugi::xml_node alias =
        config.insert_child_after("alias", config.select_node("alias[last()]").node());
    alias.append_child("family").text() = "monospace";
    alias.append_child("prefer").append_child("family").text() = "DejaVu Sans Mono";

    config.select_node("match/edit[@name='antialias']/bool").node().text() = "false";
    config.select_node("alias[family='sans-serif']/prefer").node().set_name("accept");

    pugi::xml_node cursive = config.append_copy(config.select_node("alias[family='serif']").node());
    cursive.child("family").text() = "cursive";

    config.remove_child("cachedir");

    if (!fonts.save_file(argv[2], "", pugi::format_raw)) {
        std::fprintf(stderr, "cannot save %s\n", argv[2]);
        return 1;
    }

    // The bytes that save_file() wrote.
    fonts.save(std::cout, "", pugi::format_raw);
    return 0;
}
