\ CORE word behaviours.

decimal
0 invert constant ones
ones 1 rshift constant max-n
max-n invert constant min-n
0 constant no
-1 constant yes

\ Stack
T{ 7 dup -> 7 7 }T
T{ 7 8 drop -> 7 }T
T{ 7 8 swap -> 8 7 }T
T{ 7 8 over -> 7 8 7 }T
T{ 1 2 3 rot -> 2 3 1 }T
T{ 0 ?dup -> 0 }T
T{ 5 ?dup -> 5 5 }T
T{ 1 2 2dup -> 1 2 1 2 }T
T{ 1 2 3 4 2drop -> 1 2 }T
T{ 1 2 3 4 2swap -> 3 4 1 2 }T
T{ 1 2 3 4 2over -> 1 2 3 4 1 2 }T
T{ depth -> 0 }T
T{ 9 9 depth -> 9 9 2 }T
: rt0 3 >r r@ r> ;
T{ rt0 -> 3 3 }T
: rt1 >r >r r> r> ;
T{ 1 2 rt1 -> 1 2 }T

\ Arithmetic
T{ 2 3 + -> 5 }T
T{ max-n 1 + -> min-n }T
T{ 2 3 - -> -1 }T
T{ min-n 1 - -> max-n }T
T{ -4 6 * -> -24 }T
T{ 7 2 / -> 3 }T
T{ -7 2 / -> -3 }T
T{ 7 -2 / -> -3 }T
T{ 7 2 mod -> 1 }T
T{ -7 2 mod -> -1 }T
T{ 7 2 /mod -> 1 3 }T
T{ -7 2 /mod -> -1 -3 }T
T{ 6 5 3 */ -> 10 }T
T{ max-n 2 max-n */ -> 2 }T
T{ 7 3 2 */mod -> 1 10 }T
T{ -3 negate -> 3 }T
T{ min-n abs -> min-n }T
T{ -9 abs -> 9 }T
T{ 3 -4 min -> -4 }T
T{ 3 -4 max -> 3 }T
T{ 0 1+ -> 1 }T
T{ 0 1- -> -1 }T
T{ 3 2* -> 6 }T
T{ -6 2/ -> -3 }T
T{ -1 2/ -> -1 }T
T{ min-n 2* -> 0 }T

\ Mixed and double-cell arithmetic
T{ 5 s>d -> 5 0 }T
T{ -5 s>d -> -5 -1 }T
T{ max-n 2 m* -> -2 0 }T
T{ -3 4 m* -> -12 -1 }T
T{ ones ones um* -> 1 -2 }T
T{ 10 0 3 um/mod -> 1 3 }T
T{ 0 1 2 um/mod -> 0 min-n }T
T{ 7 s>d 2 fm/mod -> 1 3 }T
T{ -7 s>d 2 fm/mod -> 1 -4 }T
T{ 7 s>d -2 fm/mod -> -1 -4 }T
T{ 7 s>d 2 sm/rem -> 1 3 }T
T{ -7 s>d 2 sm/rem -> -1 -3 }T
T{ 7 s>d -2 sm/rem -> 1 -3 }T

\ Logic and comparison
T{ 12 10 and -> 8 }T
T{ 12 10 or -> 14 }T
T{ 12 10 xor -> 6 }T
T{ 0 invert -> ones }T
T{ 1 4 lshift -> 16 }T
T{ 1 63 lshift -> min-n }T
T{ min-n 63 rshift -> 1 }T
T{ -1 1 rshift -> max-n }T
T{ 3 3 = -> yes }T
T{ 3 4 = -> no }T
T{ -1 0 < -> yes }T
T{ 0 -1 < -> no }T
T{ min-n max-n < -> yes }T
T{ 2 1 > -> yes }T
T{ 0 -1 u< -> yes }T
T{ -1 0 u< -> no }T
T{ 0 0= -> yes }T
T{ 4 0= -> no }T
T{ -2 0< -> yes }T
T{ 0 0< -> no }T

\ Memory
variable v1
T{ 123 v1 ! v1 @ -> 123 }T
T{ 5 v1 +! v1 @ -> 128 }T
T{ -130 v1 +! v1 @ -> -2 }T
create c1 3 allot
T{ 65 c1 c! c1 c@ -> 65 }T
T{ 300 c1 c! c1 c@ -> 44 }T
create d1 2 cells allot
T{ 1 2 d1 2! d1 2@ -> 1 2 }T
T{ d1 @ d1 cell+ @ -> 2 1 }T
T{ 1 cells -> 8 }T
T{ 1 chars -> 1 }T
T{ 0 cell+ 0 char+ -> 8 1 }T
T{ 1 aligned 8 aligned 9 aligned -> 8 8 16 }T
T{ here 3 allot here swap - -> 3 }T
align
T{ here 1 , here swap - -> 8 }T
T{ here 7 c, c@ -> 7 }T
align
create row 11 , 22 , 33 ,
T{ row @ row cell+ @ row 2 cells + @ -> 11 22 33 }T
create buf 16 allot
T{ buf 8 42 fill buf c@ buf 7 + c@ -> 42 42 }T
T{ row buf 2 cells move buf cell+ @ -> 22 }T
T{ s" ab" buf swap move buf c@ buf char+ c@ -> 97 98 }T

\ Defining words
7 constant seven
T{ seven -> 7 }T
create made
T{ made here = -> yes }T
T{ ' made >body -> made }T
: counter create , does> dup @ 1+ dup rot ! ;
0 counter ticks
T{ ticks ticks ticks -> 1 2 3 }T
: pair create , , does> 2@ ;
4 5 pair p45
T{ p45 -> 4 5 }T
: twice ( n -- 2n ) dup + ;
T{ 21 twice -> 42 }T
: sq dup * ;
: sq sq 1+ ;
T{ 3 sq -> 10 }T

\ Conditionals and loops
: sign-of ( n -- -1|0|1 ) dup 0< if drop -1 else 0> if 1 else 0 then then ;
T{ -5 sign-of 0 sign-of 9 sign-of -> -1 0 1 }T
: to-ten ( n -- 10 ) begin 1+ dup 10 = until ;
T{ 3 to-ten -> 10 }T
: sum-to ( n -- sum ) 0 swap begin dup while tuck + swap 1- repeat drop ;
T{ 4 sum-to -> 10 }T
T{ 0 sum-to -> 0 }T
: collect ( limit start -- ... ) do i loop ;
T{ 4 1 collect -> 1 2 3 }T
T{ 1 0 collect -> 0 }T
variable stride
: stepper ( limit start step -- ... ) stride ! do i stride @ +loop ;
T{ 10 0 3 stepper -> 0 3 6 9 }T
T{ 0 10 -3 stepper -> 10 7 4 1 }T
T{ -3 3 -2 stepper -> 3 1 -1 -3 }T
: maybe ( limit start -- ... ) ?do i loop ;
T{ 5 5 maybe -> }T
T{ 6 4 maybe -> 4 5 }T
: first-over ( limit start n -- i ) -rot do i over > if drop i leave then loop ;
T{ 10 0 4 first-over -> 5 }T
: grid ( -- ... ) 3 1 do 12 10 do i j + loop loop ;
T{ grid -> 11 12 12 13 }T
: early ( n -- n' ) 10 0 do dup 3 = if unloop exit then 1+ loop ;
T{ 0 early -> 3 }T
: fact ( n -- n! ) dup 2 < if drop 1 else dup 1- recurse * then ;
T{ 10 fact -> 3628800 }T
: fib ( n -- f ) dup 2 < if exit then dup 1- recurse swap 2 - recurse + ;
T{ 15 fib -> 610 }T

\ Characters, strings and parsing
T{ char A -> 65 }T
: ch [char] z ;
T{ ch -> 122 }T
T{ bl -> 32 }T
: greeting s" hello" ;
T{ greeting swap c@ -> 5 104 }T
: counted c" abc" ;
T{ counted count swap c@ -> 3 97 }T
T{ s" xyz" nip -> 3 }T
T{ bl word  word-here count nip -> 9 }T
T{ char " parse ab cd" nip -> 5 }T
T{ 1 ( a comment ) 2 -> 1 2 }T

\ Number conversion and pictured output
T{ #255 $ff %11111111 -> 255 255 255 }T
T{ 'a' -> 97 }T
T{ -12 -> 0 12 - }T
T{ 12. -> 12 0 }T
T{ -3. -> -3 -1 }T
hex
T{ ff 10 -> #255 #16 }T
decimal
T{ base @ -> 10 }T
: digits ( u -- c-addr u ) 0 <# #s #> ;
: check-str ( c-addr1 u1 c-addr2 u2 -- flag ) compare 0= ;
T{ 1234 digits s" 1234" check-str -> yes }T
T{ 0 digits s" 0" check-str -> yes }T
: signed ( n -- c-addr u ) dup abs 0 <# #s rot sign #> ;
T{ -56 signed s" -56" check-str -> yes }T
: hexed ( u -- c-addr u ) base @ >r hex 0 <# # # [char] x hold [char] 0 hold #> r> base ! ;
T{ 10 hexed s" 0x0A" check-str -> yes }T
: tonum ( c-addr u -- ud rest ) 0 0 2swap >number nip ;
T{ s" 42x" tonum -> 42 0 1 }T
T{ s" 42" tonum -> 42 0 0 }T

\ Compiling words
: lit-here [ 6 7 * ] literal ;
T{ lit-here -> 42 }T
variable ran
: im-mark 1 ran ! ; immediate
0 ran !
: uses-im im-mark ;
T{ ran @ -> 1 }T
T{ 0 ran ! uses-im ran @ -> 0 }T
: compile-dup postpone dup ; immediate
: via-postpone compile-dup ;
T{ 4 via-postpone -> 4 4 }T
: my-if postpone if ; immediate
: my-then postpone then ; immediate
: choose my-if 1 else 2 my-then ;
T{ yes choose no choose -> 1 2 }T
T{ ' seven execute -> 7 }T
: tick-seven ['] seven ;
T{ tick-seven execute -> 7 }T
: state-now state @ ; immediate
: compiled-state state-now literal ;
T{ compiled-state 0<> state-now -> yes 0 }T
: name-seven c" seven" ;
: name-mark c" im-mark" ;
: name-none c" no-such-word-here" ;
T{ name-seven find nip -> -1 }T
T{ name-seven find drop -> ' seven }T
T{ name-mark find nip -> 1 }T
T{ name-none find -> name-none 0 }T

\ Evaluate and the input source
T{ s" 1 2 +" evaluate -> 3 }T
: eval-in s" 10 *" evaluate ;
T{ 4 eval-in -> 40 }T
T{ s" source" 2dup evaluate rot = -rot = -> yes yes }T
T{ s" >in @" evaluate -> 5 }T

\ Exceptions
: thrower ( n -- ) throw ;
T{ 0 ' thrower catch -> 0 }T
T{ 9 ' thrower catch nip -> 9 }T
: deep-throw 1 2 3 77 throw ;
T{ 5 ' deep-throw catch -> 5 77 }T
T{ ' drop catch -> -4 }T
T{ s" undefined-word-xyz" ' evaluate catch nip nip -> -13 }T
: aq ( flag -- ) abort" aborted" ;
T{ no ' aq catch -> 0 }T
T{ yes ' aq catch nip -> -2 }T
T{ 1 0 ' / catch nip nip -> -10 }T
T{ ' abort catch -> -1 }T

\ Environment
T{ s" MAX-N" environment? -> max-n yes }T
T{ s" ADDRESS-UNIT-BITS" environment? -> 8 yes }T
T{ s" STACK-CELLS" environment? -> 128 yes }T
T{ s" no-such-query" environment? -> no }T
T{ pad 10 accept -> 0 }T
