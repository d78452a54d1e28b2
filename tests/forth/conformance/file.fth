\ FILE-ACCESS word behaviours. Runs in an empty scratch folder.

decimal
0 constant no
-1 constant yes
variable fid
create line-buf 80 allot
: put ( c-addr u -- ) fid @ write-line drop ;

\ Writing, reading and positioning
T{ s" data.txt" w/o create-file swap fid ! -> 0 }T
T{ s" first line" fid @ write-line -> 0 }T
T{ s" second" fid @ write-line -> 0 }T
T{ s" abc" fid @ write-file -> 0 }T
T{ fid @ close-file -> 0 }T
T{ s" data.txt" r/o open-file swap fid ! -> 0 }T
T{ line-buf 80 fid @ read-line -> 10 yes 0 }T
T{ line-buf 10 s" first line" compare -> 0 }T
T{ line-buf 80 fid @ read-line -> 6 yes 0 }T
T{ line-buf 80 fid @ read-line -> 3 yes 0 }T
T{ line-buf 80 fid @ read-line -> 0 no 0 }T
T{ fid @ file-size -> 21. 0 }T
T{ fid @ file-position -> 21. 0 }T
T{ 6. fid @ reposition-file -> 0 }T
T{ line-buf 4 fid @ read-file -> 4 0 }T
T{ line-buf 4 s" line" compare -> 0 }T
T{ line-buf 80 fid @ read-line -> 0 yes 0 }T
T{ line-buf 0 fid @ read-line -> 0 yes 0 }T
T{ line-buf 3 fid @ read-line -> 3 yes 0 }T
T{ line-buf 3 fid @ read-line -> 3 yes 0 }T
T{ line-buf 3 fid @ read-line -> 0 yes 0 }T
T{ line-buf 3 fid @ read-line -> 3 yes 0 }T
T{ line-buf 3 fid @ read-line -> 0 no 0 }T
T{ line-buf 0 fid @ read-line -> 0 no 0 }T
T{ fid @ close-file -> 0 }T
T{ fid @ close-file 0= -> no }T
T{ line-buf 4 fid @ read-file nip 0= -> no }T

\ Lines ending in CR LF
T{ s" crlf.txt" w/o bin create-file swap fid ! -> 0 }T
T{ s\" one\r\ntwo" fid @ write-file -> 0 }T
T{ fid @ close-file -> 0 }T
T{ s" crlf.txt" r/o open-file swap fid ! -> 0 }T
T{ line-buf 80 fid @ read-line -> 3 yes 0 }T
T{ line-buf 80 fid @ read-line -> 3 yes 0 }T
T{ fid @ close-file -> 0 }T

\ Names, status and size
T{ s" none.txt" r/o open-file nip 0= -> no }T
T{ s" data.txt" file-status nip -> 0 }T
T{ s" data.txt" s" moved.txt" rename-file -> 0 }T
T{ s" data.txt" file-status nip 0= -> no }T
T{ s" moved.txt" r/w open-file swap fid ! -> 0 }T
T{ 5. fid @ resize-file -> 0 }T
T{ fid @ file-size -> 5. 0 }T
T{ s" XY" fid @ write-file fid @ flush-file -> 0 0 }T
T{ 0. fid @ reposition-file line-buf 80 fid @ read-file -> 0 5 0 }T
T{ line-buf 5 s" XYrst" compare -> 0 }T
T{ fid @ close-file -> 0 }T
T{ s" moved.txt" delete-file -> 0 }T
T{ s" moved.txt" delete-file 0= -> no }T

\ Including source files
variable loads  0 loads !
T{ s" inc.fth" w/o create-file swap fid ! -> 0 }T
s" 1 loads +!" put
s" source-id constant id-while-loading" put
s" ( a comment that goes on" put
s" over two lines ) 7 constant after-comment" put
s" 0 [if] 1 loads +!" put
s" [else] 8 constant from-else [then]" put
s" refill" put
s" drop source nip constant refilled-length" put
T{ fid @ close-file -> 0 }T
T{ s" inc.fth" included loads @ -> 1 }T
T{ id-while-loading 0<> id-while-loading -1 <> -> yes yes }T
T{ after-comment from-else refilled-length -> 7 8 40 }T
T{ source-id id-while-loading <> -> yes }T
T{ s" inc.fth" required loads @ -> 1 }T
T{ s" inc.fth" required loads @ -> 1 }T
T{ s" inc.fth" r/o open-file drop include-file loads @ -> 2 }T
T{ s" no-such.fth" ' included catch nip nip -> -38 }T
T{ s" ." r/o open-file nip 0= -> no }T
T{ s" ." ' included catch nip nip -> -38 }T

\ Saving and restoring the input while this file is the source: a restore goes back to the
\ saved line and reads on from there.
variable siv  -1 siv !
T{ 11111 save-input
siv @ [if] 0 siv ! restore-input 33333 [else] 22222 [then]
-> 11111 0 22222 }T

create saved 6 cells allot
: save ( -- ) save-input dup saved ! 0 do saved i 1+ cells + ! loop ;
: restore ( -- flag ) saved @ 0 do saved saved @ i - cells + @ loop saved @ restore-input ;
variable passes  0 passes !
T{ save
1 passes +!
passes @ 3 < [if] restore [then]
passes @ -> 0 0 3 }T   \ each restore leaves its 0 and reads on from the saved line
T{ s" restore" evaluate -> yes }T
