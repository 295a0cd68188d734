/* LALR(1) grammar of VRML 2.0 worlds. The scanner hands out one token kind
   per field value type, resolved against the node being filled, so the
   grammar decides the shape of every value. */
%define api.pure full
%define api.prefix {vrmlyy}
%lex-param {void* scanner}
%parse-param {void* scanner} {vrml::detail::ParseContext* ctx}

%code requires {
#include <cstdint>
#include "parse_context.h"
}

%code {
#include "error_record.h"
#include "parser_actions.h"
int vrmlyylex(VRMLYYSTYPE* lval, void* scanner);
static void vrmlyyerror(void* scanner, vrml::detail::ParseContext* ctx, const char* msg) {
  vrml::detail::recordError(*ctx, scanner, msg);
}
#define YYMAXDEPTH 10000
using namespace vrml::detail;
#define CUR (ctx->cur)
#define FAIL() do { vrmlyyerror(scanner, ctx, "parse error"); YYABORT; } while (0)
}

%union {
  int32_t ival;
  double dval;
  vrml::Field* field;
}

%token <ival> T_INT T_STRING T_NODE T_SLOTNODE T_USE T_IDENT
%token <dval> T_FLOAT
%token T_NULL T_SCRIPT T_BADFIELD T_ERROR
%token <ival> F_SFBOOL F_SFINT32 F_SFFLOAT F_SFTIME F_SFVEC2F F_SFVEC3F F_SFROTATION F_SFSTRING F_SFIMAGE
%token <ival> F_MFFLOAT F_MFINT32 F_MFVEC2F F_MFVEC3F F_MFROTATION F_MFSTRING F_SLOT
%token F_CHILDREN F_PROXY
%token K_URL K_DIRECTOUTPUT K_MUSTEVALUATE K_FIELD K_EVENTIN K_EVENTOUT
%token S_SFBOOL S_SFFLOAT S_SFINT32 S_SFTIME S_SFROTATION S_SFNODE S_SFCOLOR S_SFSTRING S_SFVEC2F S_SFVEC3F
%token S_MFBOOL S_MFFLOAT S_MFINT32 S_MFTIME S_MFROTATION S_MFNODE S_MFCOLOR S_MFIMAGE S_MFSTRING S_MFVEC2F S_MFVEC3F

%type <dval> num
%type <ival> stype
%type <field> keep_field

%%

file: %empty
    | file child_item
    ;

child_item: node
          | script_node
          | T_USE
          ;

node: node_head '{' fields '}'      { endNode(*ctx); }
    ;

node_head: T_NODE                   { if (!beginNode(*ctx, $1)) FAIL(); }
         ;

slot_node_head: T_NODE              { if (!slotAllows(*ctx, $1) || !beginNode(*ctx, $1)) FAIL(); }
              | T_SLOTNODE          { if (!slotAllows(*ctx, $1) || !beginNode(*ctx, $1)) FAIL(); }
              ;

fields: %empty
      | fields field_assign
      ;

field_assign: F_SFBOOL { CUR = fieldAt(*ctx, $1); } v_bool
            | F_SFINT32 { CUR = fieldAt(*ctx, $1); } v_int
            | F_SFFLOAT { CUR = fieldAt(*ctx, $1); } v_float
            | F_SFTIME { CUR = fieldAt(*ctx, $1); } v_time
            | F_SFVEC2F { CUR = fieldAt(*ctx, $1); } v_vec2
            | F_SFVEC3F { CUR = fieldAt(*ctx, $1); } v_vec3
            | F_SFROTATION { CUR = fieldAt(*ctx, $1); } v_rot
            | F_SFSTRING { CUR = fieldAt(*ctx, $1); } v_string
            | F_SFIMAGE { CUR = fieldAt(*ctx, $1); } v_image
            | F_MFFLOAT { CUR = fieldAt(*ctx, $1); } mf_float
            | F_MFINT32 { CUR = fieldAt(*ctx, $1); } mf_int
            | F_MFVEC2F { CUR = fieldAt(*ctx, $1); } mf_vec2
            | F_MFVEC3F { CUR = fieldAt(*ctx, $1); } mf_vec3
            | F_MFROTATION { CUR = fieldAt(*ctx, $1); } mf_rot
            | F_MFSTRING { CUR = fieldAt(*ctx, $1); } mf_string
            | F_SLOT { ctx->slot = $1; } slot_value
            | F_CHILDREN children_value
            | F_PROXY proxy_value
            ;

slot_value: T_NULL
          | T_USE
          | slot_node_head '{' fields '}'   { endNode(*ctx); }
          ;

children_value: child_item
              | '[' child_list ']'
              ;

child_list: %empty
          | child_list child_item
          | child_list child_item ','
          ;

proxy_value: child_item
           | T_NULL
           ;

/* Script */

script_node: T_SCRIPT               { if (!beginNode(*ctx, int(vrml::NodeType::Script))) FAIL(); }
             '{' script_items '}'   { endNode(*ctx); }
           ;

script_items: %empty
            | script_items script_item
            ;

script_item: K_URL { CUR = scriptField(*ctx, "url"); } mf_string
           | K_DIRECTOUTPUT { CUR = scriptField(*ctx, "directOutput"); } v_bool
           | K_MUSTEVALUATE { CUR = scriptField(*ctx, "mustEvaluate"); } v_bool
           | K_EVENTIN stype T_IDENT  { declare(*ctx, $2, $3, vrml::FieldKind::EventIn); }
           | K_EVENTOUT stype T_IDENT { declare(*ctx, $2, $3, vrml::FieldKind::EventOut); }
           | K_FIELD script_field
           ;

script_field: S_SFBOOL T_IDENT { declare(*ctx, int(vrml::FieldType::SFBool), $2, vrml::FieldKind::Field); } v_bool
            | S_SFFLOAT T_IDENT { declare(*ctx, int(vrml::FieldType::SFFloat), $2, vrml::FieldKind::Field); } v_float
            | S_SFINT32 T_IDENT { declare(*ctx, int(vrml::FieldType::SFInt32), $2, vrml::FieldKind::Field); } v_int
            | S_SFTIME T_IDENT { declare(*ctx, int(vrml::FieldType::SFTime), $2, vrml::FieldKind::Field); } v_time
            | S_SFROTATION T_IDENT { declare(*ctx, int(vrml::FieldType::SFRotation), $2, vrml::FieldKind::Field); } v_rot
            | S_SFNODE T_IDENT { declare(*ctx, int(vrml::FieldType::SFNode), $2, vrml::FieldKind::Field); } v_node
            | S_SFCOLOR T_IDENT { declare(*ctx, int(vrml::FieldType::SFColor), $2, vrml::FieldKind::Field); } v_vec3
            | S_SFSTRING T_IDENT { declare(*ctx, int(vrml::FieldType::SFString), $2, vrml::FieldKind::Field); } v_string
            | S_SFVEC2F T_IDENT { declare(*ctx, int(vrml::FieldType::SFVec2f), $2, vrml::FieldKind::Field); } v_vec2
            | S_SFVEC3F T_IDENT { declare(*ctx, int(vrml::FieldType::SFVec3f), $2, vrml::FieldKind::Field); } v_vec3
            | S_MFBOOL T_IDENT { declare(*ctx, int(vrml::FieldType::MFBool), $2, vrml::FieldKind::Field); } mf_bool
            | S_MFFLOAT T_IDENT { declare(*ctx, int(vrml::FieldType::MFFloat), $2, vrml::FieldKind::Field); } mf_float
            | S_MFINT32 T_IDENT { declare(*ctx, int(vrml::FieldType::MFInt32), $2, vrml::FieldKind::Field); } mf_int
            | S_MFTIME T_IDENT { declare(*ctx, int(vrml::FieldType::MFTime), $2, vrml::FieldKind::Field); } mf_time
            | S_MFROTATION T_IDENT { declare(*ctx, int(vrml::FieldType::MFRotation), $2, vrml::FieldKind::Field); } mf_rot
            | S_MFNODE T_IDENT { declare(*ctx, int(vrml::FieldType::MFNode), $2, vrml::FieldKind::Field); } mf_node
            | S_MFCOLOR T_IDENT { declare(*ctx, int(vrml::FieldType::MFColor), $2, vrml::FieldKind::Field); } mf_vec3
            | S_MFIMAGE T_IDENT { declare(*ctx, int(vrml::FieldType::MFImage), $2, vrml::FieldKind::Field); } mf_int
            | S_MFSTRING T_IDENT { declare(*ctx, int(vrml::FieldType::MFString), $2, vrml::FieldKind::Field); } mf_string
            | S_MFVEC2F T_IDENT { declare(*ctx, int(vrml::FieldType::MFVec2f), $2, vrml::FieldKind::Field); } mf_vec2
            | S_MFVEC3F T_IDENT { declare(*ctx, int(vrml::FieldType::MFVec3f), $2, vrml::FieldKind::Field); } mf_vec3
            ;

stype: S_SFBOOL { $$ = int(vrml::FieldType::SFBool); }
     | S_SFFLOAT { $$ = int(vrml::FieldType::SFFloat); }
     | S_SFINT32 { $$ = int(vrml::FieldType::SFInt32); }
     | S_SFTIME { $$ = int(vrml::FieldType::SFTime); }
     | S_SFROTATION { $$ = int(vrml::FieldType::SFRotation); }
     | S_SFNODE { $$ = int(vrml::FieldType::SFNode); }
     | S_SFCOLOR { $$ = int(vrml::FieldType::SFColor); }
     | S_SFSTRING { $$ = int(vrml::FieldType::SFString); }
     | S_SFVEC2F { $$ = int(vrml::FieldType::SFVec2f); }
     | S_SFVEC3F { $$ = int(vrml::FieldType::SFVec3f); }
     | S_MFBOOL { $$ = int(vrml::FieldType::MFBool); }
     | S_MFFLOAT { $$ = int(vrml::FieldType::MFFloat); }
     | S_MFINT32 { $$ = int(vrml::FieldType::MFInt32); }
     | S_MFTIME { $$ = int(vrml::FieldType::MFTime); }
     | S_MFROTATION { $$ = int(vrml::FieldType::MFRotation); }
     | S_MFNODE { $$ = int(vrml::FieldType::MFNode); }
     | S_MFCOLOR { $$ = int(vrml::FieldType::MFColor); }
     | S_MFIMAGE { $$ = int(vrml::FieldType::MFImage); }
     | S_MFSTRING { $$ = int(vrml::FieldType::MFString); }
     | S_MFVEC2F { $$ = int(vrml::FieldType::MFVec2f); }
     | S_MFVEC3F { $$ = int(vrml::FieldType::MFVec3f); }
     ;

/* Values; every action writes into CUR. */

num: T_INT     { $$ = $1; }
   | T_FLOAT   { $$ = $1; }
   ;

v_bool: T_INT                    { CUR->setBool($1 != 0); } ;
v_int: T_INT                     { CUR->setInt32($1); } ;
v_float: num                     { CUR->setFloat(toFloat($1)); } ;
v_time: num                      { CUR->setTime($1); } ;
v_vec2: num num                  { CUR->setVec2f({toFloat($1), toFloat($2)}); } ;
v_vec3: num num num              { CUR->setVec3f({toFloat($1), toFloat($2), toFloat($3)}); } ;
v_rot: num num num num           { CUR->setRotation({toFloat($1), toFloat($2), toFloat($3), toFloat($4)}); } ;
v_string: T_STRING               { CUR->setString(ctx->strings[$1]); } ;
v_node: T_NULL                   { CUR->clear(); }
      | T_USE                    { CUR->clear(); if (!ctx->strings[$1].empty()) CUR->appendString(ctx->strings[$1]); }
      | keep_field any_node      { CUR = $1; CUR->clear(); CUR->appendString(std::string(vrml::kInlineNode)); }
      ;

/* A node given in place as the value of a Script field becomes a child of
   the Script; the field's element says so. The node's own fields take over
   CUR meanwhile. */
keep_field: %empty               { $$ = CUR; } ;
any_node: node
        | script_node
        | any_slot_head '{' fields '}'   { endNode(*ctx); }
        ;
any_slot_head: T_SLOTNODE        { if (!beginNode(*ctx, $1)) FAIL(); } ;

v_image: '[' image_head pixels ']'
       | image_head pixels
       ;
image_head: T_INT T_INT T_INT    { CUR->ints().assign({$1, $2, $3}); } ;
pixels: %empty
      | pixels T_INT             { CUR->ints().push_back($2); }
      ;

e_bool: T_INT                    { CUR->appendBool($1 != 0); } ;
e_int: T_INT                     { CUR->appendInt32($1); } ;
e_float: num                     { CUR->appendFloat(toFloat($1)); } ;
e_time: num                      { CUR->appendTime($1); } ;
e_vec2: num num                  { CUR->appendVec2f({toFloat($1), toFloat($2)}); } ;
e_vec3: num num num              { CUR->appendVec3f({toFloat($1), toFloat($2), toFloat($3)}); } ;
e_rot: num num num num           { CUR->appendRotation({toFloat($1), toFloat($2), toFloat($3), toFloat($4)}); } ;
e_string: T_STRING               { CUR->appendString(ctx->strings[$1]); } ;
e_node: T_USE                    { if (!ctx->strings[$1].empty()) CUR->appendString(ctx->strings[$1]); }
      | keep_field any_node      { CUR = $1; CUR->appendString(std::string(vrml::kInlineNode)); }
      ;

mf_bool: e_bool | '[' l_bool ']' ;
l_bool: %empty | l_bool e_bool | l_bool e_bool ',' ;
mf_int: e_int | '[' l_int ']' ;
l_int: %empty | l_int e_int | l_int e_int ',' ;
mf_float: e_float | '[' l_float ']' ;
l_float: %empty | l_float e_float | l_float e_float ',' ;
mf_time: e_time | '[' l_time ']' ;
l_time: %empty | l_time e_time | l_time e_time ',' ;
mf_vec2: e_vec2 | '[' l_vec2 ']' ;
l_vec2: %empty | l_vec2 e_vec2 | l_vec2 e_vec2 ',' ;
mf_vec3: e_vec3 | '[' l_vec3 ']' ;
l_vec3: %empty | l_vec3 e_vec3 | l_vec3 e_vec3 ',' ;
mf_rot: e_rot | '[' l_rot ']' ;
l_rot: %empty | l_rot e_rot | l_rot e_rot ',' ;
mf_string: e_string | '[' l_string ']' ;
l_string: %empty | l_string e_string | l_string e_string ',' ;
mf_node: e_node | T_NULL | '[' l_node ']' ;
l_node: %empty | l_node e_node | l_node e_node ',' ;

%%
