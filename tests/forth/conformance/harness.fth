\ T{ <code> -> <expected> }T runs <code>, then <expected>, and compares what each left on the
\ data stack and on the float stack (floats bit for bit). A failure prints its kind and the
\ source line and counts in #errors.

variable #errors   0 #errors !
variable #tests    0 #tests !
variable t-depth   variable t-fdepth
variable r-depth   variable r-fdepth
create r-cells  64 cells allot
create r-floats 64 floats allot

: t-cleanup ( -- )
   begin depth t-depth @ > while drop repeat
   begin fdepth t-fdepth @ > while fdrop repeat ;

: t-fail ( c-addr u -- )  type source type cr  1 #errors +! ;

: T{ ( -- )  depth t-depth !  fdepth t-fdepth ! ;

: -> ( ... -- )
   depth t-depth @ - dup r-depth !
   0 ?do r-cells i cells + ! loop
   fdepth t-fdepth @ - dup r-fdepth !
   0 ?do r-floats i floats + f! loop ;

: }T ( ... -- )
   1 #tests +!
   depth t-depth @ - r-depth @ <>
   fdepth t-fdepth @ - r-fdepth @ <> or if
      t-cleanup s" WRONG NUMBER OF RESULTS: " t-fail exit
   then
   r-depth @ 0 ?do
      r-cells i cells + @ <> if
         t-cleanup s" INCORRECT RESULT: " t-fail unloop exit
      then
   loop
   r-fdepth @ 0 ?do
      r-floats i floats + f@ 0e f~ 0= if
         t-cleanup s" INCORRECT FLOAT RESULT: " t-fail unloop exit
      then
   loop ;
