" Zefra scenes: *.r and *.inc files with a scene statement at the start of one of their first
" 50 lines. Other *.r files (R programs) keep their own type; ':set filetype=zefra' chooses
" it by hand.
function! s:ZefraDetect() abort
  let statement = '\v^\s*#?(declare\s+\h|include\s+"|(camera|sphere|plane|object|composite|light_source|options|default|atmosphere)\s*(\{|$))'
  for line in getline(1, 50)
    if line =~# statement
      set filetype=zefra
      return
    endif
  endfor
endfunction
autocmd BufRead,BufNewFile *.r,*.inc call s:ZefraDetect()
