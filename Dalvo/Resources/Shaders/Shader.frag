#version 110
#extension GL_EXT_gpu_shader4 : enable
// Bit n of layer set: class n is shown; the others are discarded.
uniform int layer;
varying float clas;
void main()
{
	int bit = 1 << int(clas + 0.5);
	if ((layer & bit) != 0)
		gl_FragColor = vec4(gl_Color.rgb, 1.0);
	else
		discard;
}
