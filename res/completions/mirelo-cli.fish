# fish completion for mirelo-cli. Its options are those of `mirelo-cli --help`, with the --no- forms that
# --help lists; the install test fails when the two part, and the completion test runs it in fish.
complete -c mirelo-cli -s o -l output -r -a '(__fish_complete_directories)' -d 'Folder for the videos'
complete -c mirelo-cli -s a -l batch-file -r -F -d 'Links or share texts, one per line (- reads stdin)'
complete -c mirelo-cli -s j -l jobs -x -a '1 2 3 4 5 6 7 8' -d 'Download up to N links at a time'
complete -c mirelo-cli -l name -x -d 'File name without .mp4 from {id}, {desc}, {author}, {author_id}, {date}, {kind}, {n}'
complete -c mirelo-cli -l archive -r -F -d 'Skip ids listed in the file and add each saved one'
complete -c mirelo-cli -l api-endpoint -x -d 'Item-info address prefix'
complete -c mirelo-cli -l item-source -x -d 'Ask this address for the item ({id} marks the id)'
complete -c mirelo-cli -l user-agent -x -d 'User agent for --item-source, slidesinfo and feed requests'
complete -c mirelo-cli -l referer -x -d "Referer on every download ('' for none)"
complete -c mirelo-cli -l cookies -r -F -d 'Cookies from a Netscape cookies.txt'
complete -c mirelo-cli -l ca-file -r -F -d 'Extra trusted root certificates (PEM)'
complete -c mirelo-cli -l max-size -x -d 'Refuse a video larger than this (K, M or G may follow)'
complete -c mirelo-cli -l max-image-size -x -d 'Refuse an image or cover larger than this'
complete -c mirelo-cli -l max-music-size -x -d 'Refuse music larger than this'
complete -c mirelo-cli -s f -l format -x -a 'play best h264' -d 'Which rendition of a video'
complete -c mirelo-cli -l write-info-json -d 'Save the item as the service sent it, as NAME.info.json'
complete -c mirelo-cli -l cover -d "Save the item's cover as NAME.cover.jpg"
complete -c mirelo-cli -l music -d "Save the item's music as NAME.music.mp3 or .m4a"
complete -c mirelo-cli -l open -d "Open each saved video, or the first image of a post"
complete -c mirelo-cli -l overwrite -d "Replace the item's own file"
complete -c mirelo-cli -l proxy -x -d "Send every request through this proxy ('' for none)"
complete -c mirelo-cli -l sleep-interval -x -d 'Wait this many seconds before each link after the first'
complete -c mirelo-cli -l max-sleep-interval -x -d 'Wait a random time up to this many seconds instead'
complete -c mirelo-cli -l limit-rate -x -d 'Receive each download at no more than this many bytes a second'
complete -c mirelo-cli -l retries -x -a '0 1 2 3 4 5 6 7 8 9 10' -d 'Try a download this many more times'
complete -c mirelo-cli -l connect-timeout -x -d 'Give up on a connection not made within this many seconds'
complete -c mirelo-cli -l progress-lines -d 'Print progress as plain lines every 10% or 10 s'
complete -c mirelo-cli -l check-sources -d "Ask every item source for the one link's item"
complete -c mirelo-cli -l no-cache-dir -d 'Neither read nor write the cache of sources that refuse everyone'
complete -c mirelo-cli -l rm-cache-dir -d 'Empty the cache of sources that refuse everyone first'
complete -c mirelo-cli -s q -l quiet -d 'Nothing on stderr while every link ends well'
complete -c mirelo-cli -s v -l verbose -d "Print the job's log lines to stderr"
complete -c mirelo-cli -l json -d 'One JSON object per link on stdout'
complete -c mirelo-cli -s s -l simulate -d 'Resolve each link and fetch no media'
complete -c mirelo-cli -s g -l get-url -d 'Print the address each media file would be fetched from'
complete -c mirelo-cli -l print -x -d 'Print one line per item from this template'
complete -c mirelo-cli -l config -r -F -d 'Read the options of this file instead of the config file'
complete -c mirelo-cli -l ignore-config -d 'Read no config file'
for switch in write-info-json cover music open overwrite quiet verbose json progress-lines
    complete -c mirelo-cli -l no-$switch -d "Undo --$switch"
end
complete -c mirelo-cli -s h -l help -d 'Show the usage text'
complete -c mirelo-cli -l version -d 'Show the version'
