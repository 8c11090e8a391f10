" Vim syntax file for Zefra scenes.
" Install: copy to ~/.vim/syntax/zefra.vim, and ../ftdetect/zefra.vim to ~/.vim/ftdetect/.
" The keyword lists hold exactly the words of the scene language's keyword table; a test
" compares them with it.

if exists("b:current_syntax")
  finish
endif

" Keywords are lower case and case-sensitive; names are letters, digits and '_'.
syn case match
setlocal iskeyword=a-z,A-Z,48-57,_

" Any other name is a declared one (a use, or a new name).
syn match zefraName "\<\h\w*\>"
" The name a declaration gives; '#declare' reads as 'declare'.
syn match zefraDeclared "\(\<declare\s\+\)\@<=\h\w*\>"

syn keyword zefraStatement declare include options default atmosphere camera
syn keyword zefraBlock object composite union intersection bounded_by clipped_by texture
syn keyword zefraBlock image_map light_source
syn keyword zefraShape sphere plane box quadric triangle smooth_triangle torus polygon disc
syn keyword zefraShape superq extrusion algebraic cylinder
syn keyword zefraTransform translate rotate scale
syn keyword zefraColour color colour red green blue rgb alpha
syn keyword zefraAxis x y z
syn keyword zefraFileKind tga gif
syn keyword zefraItem ambient antialias aspect attenuation background brilliance closed cutoff
syn keyword zefraItem depth diffuse direction fov inverse interpolate ior iterations location
syn keyword zefraItem look_at map_type once open point_at radius reflect_angle reflection
syn keyword zefraItem refract_angle refraction roughness sky specular speed spotlight sturm
syn keyword zefraItem tightness time tolerance uvoffset uvrange uvswap

" Numbers: digits with an optional fraction and exponent, or a fraction alone; no sign.
syn match zefraNumber "\<\d\+\(\.\d*\)\=\([eE][-+]\=\d\+\)\="
syn match zefraNumber "\.\d\+\([eE][-+]\=\d\+\)\="

" Strings have no escapes and end at the next double quote.
syn region zefraString start=+"+ end=+"+

" Block comments nest; line comments run to the end of the line.
syn region zefraComment start="/\*" end="\*/" contains=zefraComment,zefraTodo
syn match zefraComment "//.*$" contains=zefraTodo
syn keyword zefraTodo contained TODO FIXME XXX

hi def link zefraStatement Statement
hi def link zefraBlock Structure
hi def link zefraShape Type
hi def link zefraTransform Function
hi def link zefraColour Constant
hi def link zefraAxis Constant
hi def link zefraFileKind PreProc
hi def link zefraItem Keyword
hi def link zefraNumber Number
hi def link zefraString String
hi def link zefraComment Comment
hi def link zefraTodo Todo
hi def link zefraDeclared Identifier
hi def link zefraName Normal

let b:current_syntax = "zefra"
