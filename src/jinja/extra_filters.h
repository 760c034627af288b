/*
 * Gives the filter table in filters.cc functions to point at; each declaration must keep the exact
 * FilterFn signature, because find_filter hands them all out as plain function pointers of that
 * type.
 */
#pragma once

#include "jinja/value.h"

// Built-in filters implemented outside filters.cc, listed in its table.
namespace jinja {

Value filter_filesizeformat(Interp& in, const Value& v, Args& a);
Value filter_forceescape(Interp& in, const Value& v, Args& a);
Value filter_random(Interp& in, const Value& v, Args& a);
Value filter_striptags(Interp& in, const Value& v, Args& a);
Value filter_urlencode(Interp& in, const Value& v, Args& a);
Value filter_urlize(Interp& in, const Value& v, Args& a);
Value filter_wordwrap(Interp& in, const Value& v, Args& a);
Value filter_xmlattr(Interp& in, const Value& v, Args& a);

}  // namespace jinja
