\ CORE EXT word behaviours, with the double-number and string words the interpreter adds.

decimal
0 invert constant ones
ones 1 rshift constant max-n
max-n invert constant min-n
0 constant no
-1 constant yes
: same-text ( c-addr1 u1 c-addr2 u2 -- flag ) compare 0= ;

\ Comparisons and flags
T{ true false -> yes no }T
T{ 3 0<> 0 0<> -> yes no }T
T{ 1 0> 0 0> -1 0> -> yes no no }T
T{ 1 2 <> 2 2 <> -> yes no }T
T{ -1 0 u> 0 -1 u> -> yes no }T
T{ 5 1 10 within 10 1 10 within 1 1 10 within -> yes no yes }T
T{ -5 -10 0 within max-n 0 10 within -> yes no }T
T{ min-n max-n 0 within -> yes }T
T{ 0 min-n max-n within -> yes }T

\ Stack
T{ 1 2 nip -> 2 }T
T{ 1 2 tuck -> 2 1 2 }T
T{ 10 20 30 0 pick 2 pick -> 10 20 30 30 20 }T
T{ 1 2 3 2 roll -> 2 3 1 }T
T{ 1 2 3 0 roll -> 1 2 3 }T
: r-pair 2>r 2r@ 2r> ;
T{ 1 2 r-pair -> 1 2 1 2 }T
T{ 1 2 3 4 5 6 2rot -> 3 4 5 6 1 2 }T

\ Definitions
T{ :noname 6 7 * ; execute -> 42 }T
:noname 1+ ; constant inc-xt
T{ 1 inc-xt execute -> 2 }T
:noname dup 0> if 1- recurse then ; constant count-down
T{ 5 count-down execute -> 0 }T
33 value v
T{ v -> 33 }T
T{ 44 to v v -> 44 }T
: set-v to v ;
T{ 55 set-v v -> 55 }T
defer action
T{ ' 1+ is action 4 action -> 5 }T
: set-action is action ;
T{ ' 2* set-action 4 action -> 8 }T
T{ ' action defer@ -> ' 2* }T
T{ ' negate ' action defer! 4 action -> -4 }T
T{ action-of action -> ' negate }T
: current-action action-of action ;
T{ ' dup is action current-action -> ' dup }T
24 buffer: area
T{ area 24 255 fill area 23 + c@ -> 255 }T
T{ area 24 erase area c@ area 23 + c@ -> 0 0 }T
: via-compile, [ ' + compile, ] ;
T{ 2 3 via-compile, -> 5 }T
: my-if [compile] if ; immediate
: bracket-compile my-if 1 then ;
T{ yes bracket-compile no bracket-compile -> 1 }T
T{ unused 0> -> yes }T

\ Control flow
: spin ( n -- n' ) begin 1+ dup 5 > if exit then again ;
T{ 0 spin -> 6 }T
: kind ( n -- c )
   case
      1 of [char] a endof
      2 of [char] b endof
      [char] z swap
   endcase ;
T{ 1 kind 2 kind 9 kind -> 97 98 122 }T
: empty-case ( n -- ) case endcase ;
T{ 5 empty-case -> }T
: nested-case ( a b -- c )
   case
      0 of case 0 of 1 endof 2 swap endcase endof
      nip 3 swap
   endcase ;
T{ 0 0 nested-case 5 0 nested-case 0 5 nested-case -> 1 2 3 }T
: my-ahead postpone ahead ; immediate
: my-then postpone then ; immediate
: ahead-skip ( -- n ) my-ahead 1 my-then 2 ;
T{ ahead-skip -> 2 }T

\ Strings and parsing
: escaped s\" a\tb\nc\"\\\x41" ;
T{ escaped nip -> 8 }T
T{ escaped drop 1 + c@ escaped drop 3 + c@ escaped drop 7 + c@ -> 9 10 65 }T
: counted-hi c" hi" ;
T{ counted-hi count s" hi" same-text -> yes }T
T{ parse-name   word1  s" word1" same-text -> yes }T
T{ s" parse-name" evaluate nip -> 0 }T
T{ char ) parse inside) s" inside" same-text -> yes }T
T{ s" abc" pad swap move pad 3 s" abc" same-text -> yes }T
T{ s\" \q" drop c@ -> 34 }T
T{ 1 \ this comment ends the line
   2 -> 1 2 }T

\ Input source
T{ source-id -> source-id }T
T{ s" source-id" evaluate -> -1 }T
: save-restore ( -- n ) save-input s" 5" evaluate >r restore-input r> swap ;
T{ save-restore -> 5 no }T

\ Number output helpers
: pictured ( d -- c-addr u ) <# s" end" holds #s #> ;
T{ 42 0 pictured s" 42end" same-text -> yes }T
T{ hex 255 decimal -> 597 }T

\ Double numbers
T{ 1. 2. d+ -> 3. }T
T{ -1 0 1 0 d+ -> 0 1 }T
T{ 5. 7. d- -> -2. }T
T{ 3. dnegate -> -3. }T
T{ -4. dabs -> 4. }T
T{ 1. 1. d= 1. 2. d= -> yes no }T
T{ -1. 1. d< 1. -1. d< -> yes no }T
T{ 0. d0= 1. d0= -> yes no }T
T{ -1. d0< -> yes }T
T{ 3. d2* -3. d2/ -> 6. -2. }T
T{ 1. 5. dmax 1. 5. dmin -> 5. 1. }T
T{ 7. d>s -> 7 }T
T{ 5. -2 m+ -> 3. }T
1 2 2constant two-c
T{ two-c -> 1 2 }T
2variable two-v
T{ 3 4 two-v 2! two-v 2@ -> 3 4 }T
: two-lit [ 5 6 ] 2literal ;
T{ two-lit -> 5 6 }T

\ Strings
T{ s" abc" s" abc" compare -> 0 }T
T{ s" abc" s" abd" compare -> -1 }T
T{ s" abd" s" abc" compare -> 1 }T
T{ s" ab" s" abc" compare -> -1 }T
T{ s" hello world" s" wor" search nip nip -> yes }T
T{ s" hello world" s" wor" search drop s" world" same-text -> yes }T
T{ s" hello" s" xyz" search nip nip -> no }T
T{ s" abcdef" 2 /string s" cdef" same-text -> yes }T
T{ s" ab   " -trailing nip -> 2 }T

\ Markers and conditional interpretation
marker forget-me
: temporary 99 ;
T{ temporary -> 99 }T
forget-me
T{ s" temporary" ' evaluate catch nip nip -> -13 }T
T{ yes [if] 1 [else] 2 [then] -> 1 }T
T{ no [if] 1 [else] 2 [then] -> 2 }T
T{ no [if] 1 [if] 2 [then] 3 [else] 4 [then] -> 4 }T
T{ [defined] dup [undefined] dup -> yes no }T
T{ [defined] no-word-like-this -> no }T
: later 1 ;
: later2 2 ;
forget later
T{ s" later2" ' evaluate catch nip nip -> -13 }T

\ Words scripts from other systems use
T{ 5. 7 3 m*/ -> 11. }T
T{ -5. 7 3 m*/ -> -11. }T
T{ 5. -7 3 m*/ -> -11. }T
T{ max-n s>d max-n max-n m*/ -> max-n s>d }T
T{ max-n s>d 4 2 m*/ -> -2 0 }T
T{ min-n s>d min-n max-n m*/ -> min-n 1 + 0 }T
T{ 1 2 2value pair pair -> 1 2 }T
T{ 3 4 to pair pair -> 3 4 }T
: set-pair to pair ;
T{ 5 6 set-pair pair -> 5 6 }T
synonym plus +
synonym when if
: pos? ( n -- f ) 0> when yes exit then no ;
T{ 2 3 plus -> 5 }T
T{ 1 pos? -1 pos? -> yes no }T
: hello [ s" hi there" ] sliteral ;
T{ hello s" hi there" compare -> 0 }T
: n-round ( a b c -- a b c 3 ) n>r nr> ;
T{ 1 2 3 3 n-round -> 1 2 3 3 }T
: n-depth ( -- 0 1 2 2 ) 1 2 2 n>r depth nr> ;
T{ n-depth -> 0 1 2 2 }T
T{ 0 n-round -> 0 }T
