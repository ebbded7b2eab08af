// Source SQL with ${...} placeholders to the platform's SQL templates.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "convert/translate/param_spelling.h"
#include "convert/translate/translation.h"

namespace lorvex {

using NameSet = std::set<std::string>;

// Rewrites a source SQL into a template: every placeholder becomes a bound value
// (${...}) or a spliced text fragment (#{...}), with guards for empty
// parameters. ident_params hold column names, prequoted_params carry their own
// SQL quotes, date_params are the query panel's dates: a quoted comparison
// binds them as they are. typed_date_params are the parameters the document
// declares as dates. A date conversion (TO_DATE, TO_TIMESTAMP) around a
// parameter of either date set goes, since its bound value is a date already;
// around any other parameter it stays.
Translation translate_sql(std::string_view sql, const NameSet& ident_params = {},
                          const NameSet& prequoted_params = {}, const NameSet& date_params = {},
                          const NameSet& typed_date_params = {});

// The parameter names a source SQL text refers to.
NameSet extract_sql_params(std::string_view sql);
// A source SQL text with every parameter its placeholders name written in its
// chosen spelling.
std::string respell_sql_params(std::string_view sql, const ParamSpelling& spelling);

// Prefixes every bare parameter name of a translated expression with "$".
std::string prefix_params(std::string_view expr);
// True when a placeholder's source content builds SQL text (if, switch, or a
// literal holding a clause keyword).
bool is_fragment(std::string_view content);
// Turns values that a fragment's code joins into its SQL text into ${$p}.
std::string frag_bind(std::string_view code);

}  // namespace lorvex
