// process page API
