#include "hosts/serve/web_page.h"

namespace kestrin::serve {

const std::string& WebPage()
{
    static const std::string page = R"KESTRINPAGE(<!doctype html>
<html><head><meta charset="utf-8"><title>Kestrin</title></head><body><h1>Kestrin</h1></body></html>
)KESTRINPAGE";
    return page;
}

}  // namespace kestrin::serve
