/* Formula grammar, loosest binding first; every binary level is left-associative. */
%define api.pure full
%define api.prefix {gikyy}
%lex-param {void* scanner}
%parse-param {void* scanner} {gik::tParseState* state}

%code requires {
namespace llk {
class cString;
}
namespace gik {
class pExpression;
struct tParseState {
    pExpression* tree;
};
}
}

%code {
#include "GikExpression.h"
#include "GikFormula.h"
#include "GikLog.h"

#include <llk/String.h>

int gikyylex(GIKYYSTYPE* value, void* scanner);

namespace {

void gikyyerror(void* scanner, gik::tParseState* state, const char* message)
{
    gik::LogError("Parsing error = %s\n", message);
}

gik::pExpression* Binary(int32_t code, gik::pExpression* left, gik::pExpression* right)
{
    return gik::cBinOpExpression::New(code, left, right);
}

gik::pExpression* Call(llk::cString* name, uint32_t count, gik::pExpression* first, gik::pExpression* second)
{
    gik::pExpression* arguments[2] = {first, second};
    return name == nullptr ? nullptr : gik::cFunctExpression::New(name->Text(), count, arguments);
}

bool TooDeep(const gik::pExpression* tree)
{
    return tree != nullptr && tree->Depth() > gik::kMaxFormulaDepth;
}

} // namespace

/* A tree deeper than the limit ends the parse as the exhausted stack does. */
#define GIK_CHECK(tree)                                                                           \
    do {                                                                                          \
        if (TooDeep(tree))                                                                        \
            YYNOMEM;                                                                              \
    } while (0)
}

%union {
    gik::pExpression* tree;
    llk::cString* name;
}

%token <tree> NUMBER
%token <name> IDENTIFIER
%token POWER NOT_EQUAL GREATER_EQUAL LESS_EQUAL LOGICAL_AND LOGICAL_OR SHIFT_LEFT SHIFT_RIGHT
%token WRAP_OPEN WRAP_CLOSE BAD_NUMBER

%type <tree> expression conditional or and bitor bitxor bitand equality relation shift
%type <tree> additive multiplicative power unary primary

%%

formula
    : expression                        { state->tree = $1; }
    | WRAP_OPEN expression WRAP_CLOSE   { state->tree = $2; }
    ;

expression
    : conditional
    ;

conditional
    : or
    | or '?' expression ':' conditional { $$ = gik::cCondiExpression::New($1, $3, $5); GIK_CHECK($$); }
    ;

or
    : and
    | or LOGICAL_OR and                 { $$ = Binary(18, $1, $3); GIK_CHECK($$); }
    ;

and
    : bitor
    | and LOGICAL_AND bitor             { $$ = Binary(17, $1, $3); GIK_CHECK($$); }
    ;

bitor
    : bitxor
    | bitor '|' bitxor                  { $$ = Binary(7, $1, $3); GIK_CHECK($$); }
    ;

bitxor
    : bitand
    | bitxor '^' bitand                 { $$ = Binary(8, $1, $3); GIK_CHECK($$); }
    ;

bitand
    : equality
    | bitand '&' equality               { $$ = Binary(6, $1, $3); GIK_CHECK($$); }
    ;

equality
    : relation
    | equality '=' relation             { $$ = Binary(15, $1, $3); GIK_CHECK($$); }
    | equality NOT_EQUAL relation       { $$ = Binary(16, $1, $3); GIK_CHECK($$); }
    ;

relation
    : shift
    | relation '<' shift                { $$ = Binary(14, $1, $3); GIK_CHECK($$); }
    | relation '>' shift                { $$ = Binary(11, $1, $3); GIK_CHECK($$); }
    | relation LESS_EQUAL shift         { $$ = Binary(12, $1, $3); GIK_CHECK($$); }
    | relation GREATER_EQUAL shift      { $$ = Binary(13, $1, $3); GIK_CHECK($$); }
    ;

shift
    : additive
    | shift SHIFT_LEFT additive         { $$ = Binary(9, $1, $3); GIK_CHECK($$); }
    | shift SHIFT_RIGHT additive        { $$ = Binary(10, $1, $3); GIK_CHECK($$); }
    ;

additive
    : multiplicative
    | additive '+' multiplicative       { $$ = Binary(0, $1, $3); GIK_CHECK($$); }
    | additive '-' multiplicative       { $$ = Binary(1, $1, $3); GIK_CHECK($$); }
    ;

multiplicative
    : power
    | multiplicative '*' power          { $$ = Binary(2, $1, $3); GIK_CHECK($$); }
    | multiplicative '/' power          { $$ = Binary(3, $1, $3); GIK_CHECK($$); }
    | multiplicative '%' power          { $$ = Binary(19, $1, $3); GIK_CHECK($$); }
    ;

power
    : unary
    | power POWER unary                 { $$ = Binary(5, $1, $3); GIK_CHECK($$); }
    ;

unary
    : primary
    | '+' unary                         { $$ = $2; }
    | '-' unary                         { $$ = gik::cUnaOpExpression::New(1, $2); GIK_CHECK($$); }
    | '~' unary                         { $$ = gik::cUnaOpExpression::New(0, $2); GIK_CHECK($$); }
    | '!' unary                         { $$ = gik::cUnaOpExpression::New(0, $2); GIK_CHECK($$); }
    ;

primary
    : NUMBER
    | IDENTIFIER                        { $$ = $1 == nullptr ? nullptr : gik::cIdentExpression::New($1->Text()); }
    | IDENTIFIER '(' expression ')'     { $$ = Call($1, 1, $3, nullptr); GIK_CHECK($$); }
    | IDENTIFIER '(' expression ',' expression ')' { $$ = Call($1, 2, $3, $5); GIK_CHECK($$); }
    | '(' expression ')'                { $$ = $2; }
    ;

%%
