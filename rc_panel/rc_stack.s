# Stack entries the generic loader uses to pass memory to exported calls.
	.globaltype __stack_pointer, i32

	.globl stackSave
	.export_name stackSave, stackSave
	.type stackSave,@function
stackSave:
	.functype stackSave () -> (i32)
	global.get __stack_pointer
	end_function

	.globl stackRestore
	.export_name stackRestore, stackRestore
	.type stackRestore,@function
stackRestore:
	.functype stackRestore (i32) -> ()
	local.get 0
	global.set __stack_pointer
	end_function

	.globl stackAlloc
	.export_name stackAlloc, stackAlloc
	.type stackAlloc,@function
stackAlloc:
	.functype stackAlloc (i32) -> (i32)
	.local i32
	global.get __stack_pointer
	local.get 0
	i32.sub
	i32.const -16
	i32.and
	local.tee 1
	global.set __stack_pointer
	local.get 1
	end_function
