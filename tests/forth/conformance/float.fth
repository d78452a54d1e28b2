\ FLOAT word behaviours.

decimal
0 constant no
-1 constant yes
: close? ( F: r1 r2 -- ) ( -- flag ) 1e-12 fnegate f~ ;

\ Literals
T{ 1e -> 1e0 }T
T{ 1.5e 3e 2e f/ f= -> yes }T
T{ 3.1e9 f>s -> 3100000000 }T
T{ -2.5E-3 1000e f* -2.5e close? -> yes }T
T{ +1e2 f>s -> 100 }T
T{ 1.25 -> 5e 4e f/ }T
T{ 1 2e 3 -> 1 3 2e }T
: compiled-half 0.5e ;
T{ compiled-half -> 1e 2e f/ }T
: lit-float [ 2.5e ] fliteral ;
T{ lit-float -> 2.5e }T

\ Arithmetic
T{ 1.5e 2.25e f+ -> 3.75e }T
T{ 1.5e 2.25e f- -> -0.75e }T
T{ 1.5e 4e f* -> 6e }T
T{ 9e 4e f/ -> 2.25e }T
T{ 2e fnegate -> -2e }T
T{ -3.5e fabs -> 3.5e }T
T{ 1e 2e fmax 1e 2e fmin -> 2e 1e }T
T{ 2.5e floor -2.5e floor -> 2e -3e }T
T{ 2.5e fround 3.5e fround -2.5e fround -> 2e 4e -2e }T
T{ 2.7e ftrunc -2.7e ftrunc -> 2e -2e }T
T{ 16e fsqrt -> 4e }T
T{ 2e 10e f** -> 1024e }T
T{ 0e fsin 0e fcos -> 0e 1e }T
T{ 1e fexp fln 1e close? -> yes }T
T{ 100e flog 2e falog -> 2e 100e }T
T{ 1e 1e fatan2 4e f* -1e facos close? -> yes }T
T{ 1e308 1e 0e f/ f< -> yes }T

\ Comparison
T{ -1e f0< 0e f0< -> yes no }T
T{ 0e f0= 1e f0= -> yes no }T
T{ 1e 2e f< 2e 1e f< -> yes no }T
T{ 1e 1e 0e f~ 1e 2e 0e f~ -> yes no }T
T{ 1e 1.05e 0.1e f~ 1e 1.2e 0.1e f~ -> yes no }T
T{ 100e 101e -0.01e f~ 100e 103e -0.01e f~ -> yes no }T

\ Float stack
T{ fdepth -> 0 }T
T{ 1e 2e fdepth -> 1e 2e 2 }T
T{ 1e fdup -> 1e 1e }T
T{ 1e 2e fdrop -> 1e }T
T{ 1e 2e fswap -> 2e 1e }T
T{ 1e 2e fover -> 1e 2e 1e }T
T{ 1e 2e 3e frot -> 2e 3e 1e }T

\ Conversion
T{ 7 s>f -> 7e }T
T{ -2.7e f>s 2.7e f>s -> -2 2 }T
T{ -5. d>f -> -5e }T
T{ 1e20 f>d d>f -> 1e20 }T
T{ 1e30 ' f>s catch fdrop -> -11 }T
T{ s" 1.5" >float -> 1.5e yes }T
T{ s" -1e3" >float -> -1000e yes }T
T{ s" 1.5+2" >float -> 150e yes }T
T{ s" .5" >float -> 0.5e yes }T
T{ s"    " >float -> 0e yes }T
T{ s" abc" >float -> no }T
T{ s" 1e3x" >float -> no }T
T{ 1234.5e pad 5 represent pad 5 s" 12345" compare -> 4 no yes 0 }T
T{ -0.0625e pad 3 represent pad 3 s" 625" compare -> -1 yes yes 0 }T
T{ 15 set-precision precision -> 15 }T
T{ 0 ' set-precision catch nip -> -24 }T

\ Memory and defining words
fvariable fv
T{ 2.5e fv f! fv f@ -> 2.5e }T
T{ 1 floats 0 float+ -> 8 8 }T
T{ 1 faligned 8 faligned -> 8 8 }T
create sf 4 allot
T{ 1.5e sf sf! sf sf@ -> 1.5e }T
T{ 0.1e sf sf! sf sf@ 0.1e f= -> no }T
create df 8 allot
T{ 0.1e df df! df df@ -> 0.1e }T
T{ 1 sfloats 1 dfloats -> 4 8 }T
1.75e fconstant fc
T{ fc -> 1.75e }T
0.5e fvalue fval
T{ fval -> 0.5e }T
T{ 3e to fval fval -> 3e }T
: set-fval to fval ;
T{ 4e set-fval fval -> 4e }T
T{ 0e -0e -0e f~ 1.5e 1.5e -0e f~ -> no yes }T
T{ s"  1.5" >float -> no }T
T{ s" 1.5 " >float -> no }T
T{ s" FLOATING" environment? -> yes yes }T
