#version 110
// The class code travels in w; the position is (x, y, z, 1).
varying float clas;
void main()
{
	clas = gl_Vertex.w;
	gl_Position = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.xyz, 1.0);
	gl_FrontColor = gl_Color;
}
