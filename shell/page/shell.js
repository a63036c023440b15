// shell page API
