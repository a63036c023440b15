// store page API
